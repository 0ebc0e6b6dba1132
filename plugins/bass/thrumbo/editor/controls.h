// The Thrumbo panel's geometry, its dials, the snapshot it is painted from,
// and the mouse gestures that become host edits.
//
// The panel is 339 x 229 design units. Six dials show parameters, a seventh
// (the input frequency) is local to the editor, and a selector shows Type.
// Everything here runs on the host's UI thread, inside the editor view's
// calls and timer ticks; parameter values and the processor's write counters
// are read atomically because the audio thread writes them too.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pkg/plugin/editor_parameters.h"
#include "plugins/bass/thrumbo/processor/processor.h"

namespace thrumbo {

inline constexpr int editorWidth = 339;
inline constexpr int editorHeight = 229;
inline constexpr int dialSize = 48;
inline constexpr int dialFrames = 65;
inline constexpr int inputFrequencyDial = 7;
inline constexpr int selectorArrowWidth = 12;
inline constexpr int pointerIgnored = 0;
inline constexpr int pointerTrack = 2;

// Exponent of the drag response: 2 to the power of -0.1 taken in single
// precision, as the drag curve was tuned with it.
extern const double dialInertia;

// Half-open rectangle: MaxX and MaxY are the first pixels outside.
struct thrumboRect {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  int Dx() const { return MaxX - MinX; }
  int Dy() const { return MaxY - MinY; }
  bool Contains(int x, int y) const { return x >= MinX && x < MaxX && y >= MinY && y < MaxY; }
  friend bool operator==(const thrumboRect&, const thrumboRect&) = default;
};

// The panel scaled to a window: x by width/339, y by yNumerator/yDenominator.
struct thrumboLayout {
  int width = 0, height = 0;
  int yNumerator = 0, yDenominator = 1;
  friend bool operator==(const thrumboLayout&, const thrumboLayout&) = default;

  // A design y value (or a text metric) scaled and rounded like the edges.
  int scaleY(int v) const;
};

// A width-proportional height keeps the aspect (y scales with x); any other
// height stretches y on its own.
thrumboLayout newThrumboLayout(int width, int height);
// (value x numerator + denominator/2) / denominator, truncating.
int scaleThrumboEdge(int value, int numerator, int denominator);

// Design rectangle to window pixels.
thrumboRect rect(const thrumboLayout& l, thrumboRect r);
// The two framed groups; group 0 holds the five upper dials.
extern const std::array<thrumboRect, 2> thrumboGroups;
thrumboRect group(const thrumboLayout& l, int index);
// A design rectangle inside a group, rounded relative to the group's corner
// so it stays aligned with the group's frame.
thrumboRect child(const thrumboLayout& l, int index, thrumboRect r);
thrumboRect dial(const thrumboLayout& l, int id);
thrumboRect selector(const thrumboLayout& l);

struct editorDial {
  int x = 0, y = 0;  // top-left of the 48 x 48 square, design units
  double minimum = 0, maximum = 0, reset = 0;
  double pixels = 0;  // vertical travel for the full range in small steps
  double curve = 0;   // position = t^curve

  // 0 … 1; NaN counts as the minimum.
  double position(double plain) const;
  // Strip frame 0 … 64.
  int frame(double plain) const;
  // A vertical drag by `pixels` (up is positive) from `plain`.
  double shift(double plain, double pixels, bool fine) const;
  // The value under a design point on the dial's arc, following the same
  // curve as the pointer; beyond the arc's ends the nearer end.
  double circular(double x, double y, double current) const;
};

// Indexed by parameter ID; 7 is the editor-local input frequency dial.
extern const std::array<editorDial, 8> editorDials;
extern const std::array<const char*, 4> editorModes;

// The first dial 1 … 7 whose square holds the design point, or -1.
int editorDialAt(double x, double y);
// A left press at window x on the selector: the left arrow zone steps back,
// the right one forward, cyclically.
int selectorIndex(const thrumboRect& sel, int x, int current);

// Everything the panel shows; compared whole to decide on a repaint.
struct editorPanel {
  std::array<int, 7> frames{};  // strip frames of ids 1 … 5
  int mode = 0;
  std::string tune;
  std::string order;
  double inputAngle = 0;
  double orderAngle = 0;
  friend bool operator==(const editorPanel&, const editorPanel&) = default;
};

// The plain value a dial of parameter `id` shows (Release in hundredths).
double editorPlain(const processor& p, uint32_t id);
// The snapshot from the processor's own values.
editorPanel processorPanel(const processor& p, double inputFrequency);

// A dial value the editor set itself, shown until the parameter moves by
// another path (its counter or its value changes).
struct thrumboDialPosition {
  double plain = 0;
  double normalized = 0;
  uint64_t revision = 0;
  bool active = false;
};

// The control state of one editor view.
class thrumboControls {
 public:
  thrumboControls(processor* proc, norvan::controller::EditorParameters params);
  virtual ~thrumboControls() = default;

  void openControls();
  void closeControls();
  int pressDial(double x, double y, bool right, bool control);
  void move(double x, double y, bool left, bool right, bool fine);
  void choose(int current, int index);
  double plain(int id);
  editorPanel panel();
  void setDial(int id, double plain, bool force);
  void setOrder(double plain);
  bool edit(uint32_t id, double normalized, bool force);
  void oneEdit(uint32_t id, double normalized, bool force);
  void finish();
  void endEdit(int id);

  bool attached() const { return attached_; }
  bool notifying() const { return notifying_; }
  int dragID() const { return dragID_; }
  int editID() const { return editID_; }
  uint64_t generation() const { return generation_; }
  uint64_t attachment() const { return attachment_; }
  double inputFrequency() const { return inputFrequency_; }
  processor& proc() const { return *processor_; }

 private:
  norvan::param::Parameter* param(uint32_t id) const;

  processor* processor_;
  norvan::controller::EditorParameters params_;
  bool attached_ = false;
  int dragID_ = -1;
  int editID_ = -1;
  bool rightDrag_ = false;
  double lastY_ = 0;
  double inputFrequency_;
  std::array<thrumboDialPosition, 7> local_{};
  uint64_t generation_ = 0;
  uint64_t attachment_ = 0;
  bool notifying_ = false;
  int pendingEnd_ = -1;
};

}  // namespace thrumbo
