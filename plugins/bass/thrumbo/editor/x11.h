// thrumboX11: the Thrumbo editor as the framework sees it. It opens the panel
// window inside the host's X11 window, ticks on a 40 ms host timer that
// drains the window's events into gestures, and repaints when the snapshot
// of the parameters changed. There is no editor thread: every call, the
// tick included, runs on the host's UI thread.
//
// The host may remove the view, or remove and attach it again, from inside
// any edit notification. Each step that called out compares the attachment
// serial it started under and stops when it changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "pkg/framework/plugin/editor.h"
#include "plugins/bass/thrumbo/editor/captions.h"
#include "plugins/bass/thrumbo/editor/controls.h"
#include "plugins/bass/thrumbo/editor/paint.h"

namespace thrumbo {

// Panel window events, as the panel layer reports them.
enum panelEventKind : int {
  panelNone = -1,
  panelExpose = 0,
  panelPress = 1,
  panelRelease = 2,
  panelMotion = 3,
  panelBlur = 4,
  panelDestroy = 5,
  panelChoice = 6,
  panelCaptureLost = 13,
};
inline constexpr uint32_t panelShiftMask = 1, panelControlMask = 4;

struct panelEvent {
  int Kind = panelNone;
  int X = 0, Y = 0;     // window pixels
  int Button = 0;       // X11 button; the chosen index for a choice
  uint32_t Modifiers = 0;
};

// What the editor needs of the panel window.
class panelWindow {
 public:
  virtual ~panelWindow() = default;
  // At most one X11 event read per call; false when none is waiting.
  virtual bool Next(panelEvent& e) = 0;
  // Presents rows [y0, y1) of a width x height RGBA frame.
  virtual void Draw(std::span<const uint8_t> rgba, int y0, int y1) = 0;
  virtual bool Resize(int width, int height) = 0;
  virtual void Close() = 0;
  virtual void OpenMenu(std::string_view title, const editorMenuImage& image, int selected,
                        std::span<const char* const> items) = 0;
  virtual void CloseMenu() = 0;
  virtual void WatchInput() = 0;
  virtual bool Capture() = 0;
  virtual void EndCapture() = 0;
  virtual bool Alive() = 0;
};

using panelOpener =
    std::function<std::shared_ptr<panelWindow>(uintptr_t parent, int width, int height, std::string_view title)>;
// The panel layer's X11 window.
std::shared_ptr<panelWindow> openPanelX11(uintptr_t parent, int width, int height, std::string_view title);

class thrumboX11 final : public norvan::editor::EditorView,
                         public norvan::editor::EditorInput,
                         public norvan::editor::ScalableEditor {
 public:
  thrumboX11(processor* proc, const norvan::editor::EditorContext& context, panelOpener opener = openPanelX11);
  ~thrumboX11() override;

  norvan::Result<> Attach(norvan::editor::EditorPlatform platform, uintptr_t parent) override;
  norvan::editor::EditorSize InitialSize() override { return target_; }
  void Remove() override;
  norvan::Result<> Resize(norvan::editor::EditorSize size) override;
  bool SupportsPlatform(norvan::editor::EditorPlatform platform) override;
  void OnFocus(bool focused) override;
  bool OnKey(norvan::editor::EditorKey, bool) override { return false; }
  bool OnWheel(float) override { return false; }
  norvan::Result<> SetScaleFactor(float factor) override;

  // One timer tick.
  void run();

  thrumboControls& controls() { return controls_; }
  norvan::editor::EditorSize size() const { return size_; }
  // Frames presented so far (whole or partial), for tests and benchmarks.
  uint64_t presents() const { return presents_; }
  uint64_t paints() const { return paints_; }

 private:
  bool current(uint64_t serial) const { return window_ && controls_.attachment() == serial; }
  void press(const panelEvent& e, double x, double y);
  void endPointer();
  void draw(bool expose);
  void present(bool whole);

  thrumboControls controls_;
  norvan::editor::EditorContext context_;
  panelOpener opener_;
  norvan::editor::EditorSize size_{editorWidth, editorHeight};
  norvan::editor::EditorSize target_{editorWidth, editorHeight};
  std::shared_ptr<panelWindow> window_;
  norvan::editor::StopTimer stop_;
  int captured_ = 0;
  bool menu_ = false;
  int menuItem_ = 0;
  uint64_t menuGen_ = 0;
  thrumboRaster raster_;
  editorPanel painted_;
  std::span<uint8_t> pixels_;
  bool hasPixels_ = false;
  norvan::editor::EditorSize paintSize_{};
  // What the window shows, to send only the rows that changed.
  std::vector<uint8_t> shown_;
  bool shownValid_ = false;
  uint64_t presents_ = 0, paints_ = 0;
  // Ticks hold this weakly: a tick after destruction does nothing.
  std::shared_ptr<thrumboX11*> self_;
};

}  // namespace thrumbo
