/*
 * Maps the panel's design units to window pixels, converts between dial values and pointer
 * positions, and turns mouse gestures into host edits. A press picks the dial, each move derives a
 * new value from the shown one, and setDial passes it to edit, which opens a host gesture that
 * finish later closes. Edits are accepted only between openControls and closeControls. Since the
 * host may call back during a notification, notifying_ blocks nested edits while generation_ and
 * attachment_ reveal what changed meanwhile. Values set locally override the parameter's own until
 * it moves.
 */
#include "plugins/bass/thrumbo/editor/controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "pkg/base/fpenv.h"

namespace thrumbo {

const double dialInertia = std::pow(2.0, static_cast<double>(-0.1f));

const std::array<thrumboRect, 2> thrumboGroups = {{{8, 37, 329, 121}, {8, 133, 137, 217}}};

// Thresh ends just above 0 although its parameter ends just below:
// normalizing clamps the difference, and the dial's top stays at 0 dB.
const std::array<editorDial, 8> editorDials = {{
    {0, 0, 0, 0, 0, 0, 0},
    {15, 45, 0, 100, 0, 400, 1},
    {77, 45, 10, 400, 10, 200, 0.5},
    {139, 45, 0, 100, 0, 400, 1},
    {201, 45, -60, 1e-10, 0, 400, 1},
    {265, 45, 0, 100, 0, 400, 1},
    {77, 141, 1, 64, 1, 400, 0.5},
    {15, 141, 10, 400, 10, 200, 0.5},
}};

// Keep four entries: selectorIndex wraps at 4 and choose rejects indices above 3.
const std::array<const char*, 4> editorModes = {"Distort", "Divide", "Invert", "Key Osc."};

// ---- Layout ----

int scaleThrumboEdge(int value, int numerator, int denominator) {
  if (denominator == 0) return 0;
  // The product is taken in 64 bits so that it cannot overflow int. At width 500, x = 205 becomes
  // (102500 + 169) / 339 = 302.
  const int64_t v = static_cast<int64_t>(value) * numerator + denominator / 2;
  return static_cast<int>(v / denominator);
}

thrumboLayout newThrumboLayout(int width, int height) {
  thrumboLayout l{width, height, height, editorHeight};
  // At width 500 the proportional height is (114500 + 169) / 339 = 338. Using 500/339 for y as
  // well, rather than 338/229, makes equal design lengths scale by the same ratio on both axes.
  if (height == (width * editorHeight + 169) / editorWidth) {
    l.yNumerator = width;
    l.yDenominator = editorWidth;
  }
  return l;
}

int thrumboLayout::scaleY(int v) const { return scaleThrumboEdge(v, yNumerator, yDenominator); }

thrumboRect rect(const thrumboLayout& l, thrumboRect r) {
  return {scaleThrumboEdge(r.MinX, l.width, editorWidth), l.scaleY(r.MinY), scaleThrumboEdge(r.MaxX, l.width, editorWidth),
          l.scaleY(r.MaxY)};
}

thrumboRect group(const thrumboLayout& l, int index) { return rect(l, thrumboGroups[index]); }

thrumboRect child(const thrumboLayout& l, int index, thrumboRect r) {
  const thrumboRect g = thrumboGroups[index];
  const thrumboRect s = group(l, index);
  // The offset from the group's corner is scaled on its own and then added to the scaled corner.
  // At width 500, x = 201 in group 0 lands on 12 + 285 = 297, where scaling it directly would give
  // 296.
  const thrumboRect c = rect(l, {r.MinX - g.MinX, r.MinY - g.MinY, r.MaxX - g.MinX, r.MaxY - g.MinY});
  return {c.MinX + s.MinX, c.MinY + s.MinY, c.MaxX + s.MinX, c.MaxY + s.MinY};
}

thrumboRect dial(const thrumboLayout& l, int id) {
  const editorDial& d = editorDials[id];
  return child(l, (id == 6 || id == 7) ? 1 : 0, {d.x, d.y, d.x + dialSize, d.y + dialSize});
}

thrumboRect selector(const thrumboLayout& l) { return rect(l, {205, 9, 329, 31}); }

// ---- Dials ----

double editorDial::position(double plain) const {
  // A curve of 0.5 gives low values more of the arc: 107.5 in a range of 10 … 400 has t = 0.25 but
  // sits at position 0.5.
  double t = (plain - minimum) / (maximum - minimum);
  if (!(t > 0)) t = 0;  // also NaN
  if (t > 1) t = 1;
  return std::pow(t, curve);
}

int editorDial::frame(double plain) const {
  const float f = static_cast<float>(65.0 * position(plain));
  // position is 0 … 1 (NaN counts as 0), so the frame stays on the strip.
  if (!(f > 0)) return 0;
  // Position 1 gives 65, one past the last frame, hence the limit of 64.
  return std::min(64, static_cast<int>(f));
}

double editorDial::shift(double plain, double px, bool fine) const {
  // The base is the drag in hundredths of the full travel, so 4 px on a 400 px dial moves 0.01.
  // The exponent is just under 1, so one long jump moves less than the same distance in small
  // steps. The sign is put back afterwards because a negative base would give NaN.
  double step = 0.01 * std::pow(std::fabs(px) / (pixels * 0.01), dialInertia);
  if (px < 0) step = -step;
  if (fine) step = step * 0.1;
  double p = position(plain) + step;
  if (!(p > 0)) p = 0;
  if (p > 1) p = 1;
  return static_cast<float>(minimum + (maximum - minimum) * std::pow(p, 1.0 / curve));
}

double editorDial::circular(double px, double py, double current) const {
  // With these arguments atan2 is 0 straight up and grows clockwise. Adding 135 degrees puts the
  // arc's lower left start at 0, so straight up becomes 135, the middle of the 270.
  double angle = std::atan2(px - (x + 24), (y + 24) - py) * 180.0 / std::numbers::pi + 360.0 - 225.0;
  angle = std::fmod(angle, 360.0);
  if (std::isnan(angle)) return current;
  if (angle < 0) angle += 360.0;
  // The arc runs 270 degrees clockwise from the lower left; the dead zone
  // below the dial snaps to whichever end is nearer.
  double plain;
  if (angle <= 270.0) {
    plain = minimum + (maximum - minimum) * std::pow(angle / 270.0, 1.0 / curve);
  } else {
    plain = angle < 315.0 ? maximum : minimum;
  }
  return static_cast<float>(plain);
}

int editorDialAt(double x, double y) {
  // Entry 0 is a blank with its corner at the origin; starting there would make the panel's top
  // left corner count as a dial.
  for (int id = 1; id <= 7; ++id) {
    const editorDial& d = editorDials[id];
    if (x >= d.x && x < d.x + dialSize && y >= d.y && y < d.y + dialSize) return id;
  }
  return -1;
}

int selectorIndex(const thrumboRect& sel, int x, int current) {
  // The right edge here is the last pixel column, so both zones are 12 wide.
  if (x < sel.MinX + selectorArrowWidth) return (current + 3) % 4;
  if (x > sel.MaxX - 1 - selectorArrowWidth) return (current + 1) % 4;
  return current;
}

// ---- Processor side ----

double editorPlain(const processor& p, uint32_t id) {
  const norvan::param::Parameter* prm = const_cast<processor&>(p).GetParameters()->Get(id);
  if (prm == nullptr) return 0;
  const double v = prm->GetPlain();
  // setDial divides by the same 100, so the two must change together.
  return id == releaseID ? v * 100.0 : v;
}

editorPanel processorPanel(const processor& p, double inputFrequency) {
  editorPanel s;
  s.mode = static_cast<int>(std::trunc(editorPlain(p, typeID)));
  for (uint32_t id = 1; id <= 5; ++id) s.frames[id] = editorDials[id].frame(editorPlain(p, id));
  const uint32_t flags = p.Flags();
  const double tune = editorPlain(p, tuneID);
  s.tune = "tune";
  if ((flags & tuneEdited) != 0 || tune != 10) s.tune = p.FormatTune(tune);
  const int n = static_cast<int>(std::trunc(editorPlain(p, orderID)));
  s.order = "order";
  if ((flags & detectorPrimed) != 0 || n > 0) s.order = std::to_string(n);
  s.inputAngle = editorDials[inputFrequencyDial].position(inputFrequency);
  // This uses the whole-number order; thrumboControls::panel replaces it with the smooth dial
  // value.
  s.orderAngle = editorDials[orderID].position(n);
  return s;
}

// ---- Controls ----

thrumboControls::thrumboControls(processor* proc, norvan::controller::EditorParameters params)
    : processor_(proc), params_(params), inputFrequency_(editorDials[inputFrequencyDial].reset) {}

norvan::param::Parameter* thrumboControls::param(uint32_t id) const { return processor_->GetParameters()->Get(id); }

void thrumboControls::openControls() {
  attached_ = true;
  // Lets setOrder notice a close and reopen during a host call, which attached_ alone would not
  // show.
  attachment_ += 1;
  inputFrequency_ = editorDials[inputFrequencyDial].reset;
  local_ = {};
  // An untouched instance shows Thresh at its top and Release at zero until
  // either parameter changes by any path.
  for (uint32_t id = 0; id < 7; ++id) {
    const norvan::param::Parameter* p = param(id);
    if (processor_->EditorWrites(id) != 0 || p->GetNormalized() != p->DefaultValue) return;
  }
  // Revision 0 and the default value are what the loop has just confirmed, so plain accepts these
  // entries until one of them changes.
  local_[thresholdID] = {editorDials[thresholdID].maximum, param(thresholdID)->DefaultValue, 0, true};
  local_[releaseID] = {editorDials[releaseID].minimum, param(releaseID)->DefaultValue, 0, true};
}

void thrumboControls::closeControls() {
  // Cleared first, so that a oneEdit still on the stack does not finish a second time; finish
  // itself ends an open gesture even when detached.
  attached_ = false;
  finish();
}

int thrumboControls::pressDial(double x, double y, bool right, bool control) {
  const int id = editorDialAt(x, y);
  if (id < 0) return pointerIgnored;
  dragID_ = id;
  lastY_ = y;
  rightDrag_ = right;
  if (control) {
    // A reset to the 10 Hz default must still count as a Tune edit while
    // Tune was never edited: it switches the fresh-instance cutoff off.
    const bool force = id == static_cast<int>(tuneID) && (processor_->Flags() & tuneEdited) == 0;
    setDial(id, editorDials[id].reset, force);
  }
  return pointerTrack;
}

void thrumboControls::move(double x, double y, bool left, bool right, bool fine) {
  if (dragID_ < 0) return;
  const editorDial& d = editorDials[dragID_];
  if (rightDrag_) {
    if (right) setDial(dragID_, d.circular(x, y, plain(dragID_)), false);
    return;
  }
  if (!left) return;
  const double delta = lastY_ - y;
  // The reference moves with every event, so each shift covers only the travel since the last one.
  lastY_ = y;
  if (delta != 0) setDial(dragID_, d.shift(plain(dragID_), delta, fine), false);
}

void thrumboControls::choose(int current, int index) {
  if (index < 0 || index > 3 || index == current) return;
  oneEdit(typeID, param(typeID)->Normalize(index), false);
}

double thrumboControls::plain(int id) {
  if (id == inputFrequencyDial) return inputFrequency_;
  if (id < 0 || id >= 7) return 0;
  thrumboDialPosition& l = local_[id];
  if (l.active) {
    // Both must match, as either may change alone. A stale entry is cleared for good and does not
    // come back if the parameter later returns to the old value.
    if (processor_->EditorWrites(id) == l.revision && param(id)->GetNormalized() == l.normalized) return l.plain;
    l = {};
  }
  return editorPlain(*processor_, id);
}

editorPanel thrumboControls::panel() {
  editorPanel s = processorPanel(*processor_, inputFrequency_);
  s.frames[thresholdID] = editorDials[thresholdID].frame(plain(thresholdID));
  s.frames[releaseID] = editorDials[releaseID].frame(plain(releaseID));
  s.orderAngle = editorDials[orderID].position(plain(orderID));
  return s;
}

void thrumboControls::setDial(int id, double v, bool force) {
  if (id == inputFrequencyDial) {
    inputFrequency_ = v;
    return;
  }
  if (id == static_cast<int>(orderID)) {
    setOrder(v);
    return;
  }
  if (id == static_cast<int>(releaseID)) v = v / 100.0;
  if (id < 0 || id >= 7) return;
  edit(id, param(id)->Normalize(v), force);
}

void thrumboControls::setOrder(double v) {
  if (notifying_ || !attached_) return;
  const norvan::param::Parameter* p = param(orderID);
  const double normalized = p->Normalize(norvan::RoundHalfEven(v));
  const uint64_t attachment = attachment_;
  const uint64_t revision = processor_->EditorWrites(orderID);
  const bool edited = edit(orderID, normalized, false);
  // A successful edit should raise the write counter by exactly one; any other count means
  // something else wrote too, and the smooth value is dropped.
  const uint64_t expected = revision + (edited ? 1 : 0);
  if (attachment_ != attachment || !attached_ || processor_->EditorWrites(orderID) != expected ||
      p->GetNormalized() != normalized)
    return;
  // The dial turns smoothly although the parameter moves in whole steps.
  local_[orderID] = {v, normalized, expected, true};
}

bool thrumboControls::edit(uint32_t id, double normalized, bool force) {
  if (notifying_ || !attached_) return false;
  // Compared in single precision, so a difference too small for a float sends nothing to the host.
  if (!force && static_cast<float>(normalized) == static_cast<float>(param(id)->GetNormalized())) return false;
  notifying_ = true;
  // The host may end the gesture (or remove the view) from inside any of its
  // notifications; an end that arrives then is issued once on the way out.
  struct leave {
    thrumboControls* c;
    ~leave() {
      // Must be cleared before endEdit, which would otherwise only postpone the end again.
      c->notifying_ = false;
      if (c->pendingEnd_ >= 0) c->endEdit(std::exchange(c->pendingEnd_, -1));
    }
  } guard{this};
  const uint64_t generation = generation_;
  // Further edits of the same parameter during a drag reuse the open gesture.
  if (static_cast<int>(id) != editID_) {
    if (!params_.BeginEdit(id)) return false;
    // A finish from inside BeginEdit could not see this gesture, because editID_ is not set yet.
    // It is therefore ended here, and the guard issues the end on return.
    if (generation_ != generation) {
      endEdit(static_cast<int>(id));
      return false;
    }
    editID_ = static_cast<int>(id);
  }
  return params_.PerformEdit(id, normalized).has_value();
}

void thrumboControls::oneEdit(uint32_t id, double normalized, bool force) {
  const uint64_t generation = generation_;
  edit(id, normalized, force);
  // A changed generation means finish already ran during the edit.
  if (attached_ && generation_ == generation) finish();
}

void thrumboControls::finish() {
  generation_ += 1;
  dragID_ = -1;
  // editID_ is emptied before the host is called, so a nested finish cannot end the same gesture
  // twice.
  if (editID_ >= 0) endEdit(std::exchange(editID_, -1));
}

void thrumboControls::endEdit(int id) {
  if (notifying_) {
    pendingEnd_ = id;
    return;
  }
  notifying_ = true;
  (void)params_.EndEdit(static_cast<uint32_t>(id));
  notifying_ = false;
}

}  // namespace thrumbo
