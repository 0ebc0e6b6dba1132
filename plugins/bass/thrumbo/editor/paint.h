// Painting the Thrumbo panel: a noise backdrop with two framed groups and the
// type selector (built once per window size), five dials from the knob
// strip, two dials drawn as outlines on the canvas, and the captions.
//
// Every pixel painted here is grey (R = G = B) and opaque; the palette is
// 212 light ink, 32 the panel interior, 0 black.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pkg/base/error.h"
#include "plugins/bass/thrumbo/editor/captions.h"
#include "plugins/bass/thrumbo/editor/controls.h"
#include "raskade/canvas.h"

namespace thrumbo {

inline constexpr raskade::Color panelInk{212, 212, 212, 255};

// [corner][distance from the nearer horizontal edge][from the nearer vertical edge];
// corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
extern const std::array<std::array<std::array<uint8_t, 8>, 8>, 4> thrumboPanelCorners;
// [height parity][side][row][column from the nearer edge minus 4].
extern const std::array<std::array<std::array<std::array<uint8_t, 6>, 11>, 2>, 2> thrumboArrows;

// The knob strip: 65 frames of 48 x 48 side by side, RGBA.
struct dialStripImage {
  std::span<const uint8_t> rgba;  // 3120 x 48 x 4 bytes
};
inline constexpr int dialStripWidth = dialSize * dialFrames;

// The embedded strip, decoded once per process; a defective strip is fatal.
dialStripImage dialStrip();
// Whether the embedded strip and caption masks decoded: the error of the
// first that did not. The view checks this before it opens.
norvan::Result<> embeddedArtwork();

// A new backdrop: noise, group frames and the selector box.
std::vector<uint8_t> thrumboBackdrop(const thrumboLayout& l);
void thrumboBackdropInto(std::vector<uint8_t>& out, const thrumboLayout& l);
void paintThrumboPanel(std::span<uint8_t> pixels, const thrumboLayout& l, int index);
void paintThrumboSelector(std::span<uint8_t> pixels, const thrumboLayout& l);

// The outline of a drawn dial: steps + 1 points (the last equals the first),
// starting at the pointer's angle, and its centre.
struct dialOutline {
  std::vector<std::array<int, 2>> points;
  std::array<int, 2> centre{};
};
void thrumboDialOutline(dialOutline& out, int width, int height, double position);

// Backdrop and strip dials on the canvas's own buffer, rebuilt when the
// layout changes.
class thrumboArtwork {
 public:
  // The frame's pixels: valid until the next draw or reset.
  std::span<uint8_t> draw(const thrumboLayout& l, const editorPanel& panel, dialStripImage strip);
  raskade::Context* canvas() { return canvas_ ? &*canvas_ : nullptr; }
  void reset();

 private:
  thrumboLayout layout_{};
  std::optional<raskade::Context> canvas_;
  std::vector<uint8_t> backdrop_;
};

// One vector dial drawn into the frame within `bounds`, then reduced to the
// panel's three shades.
void unstitchedDial(raskade::Context& canvas, dialOutline& scratch, std::vector<double>& xy, thrumboRect bounds,
                    double position);

// Everything of one editor view's painting.
class thrumboRaster {
 public:
  // The finished RGBA frame: valid until the next draw or reset.
  std::span<uint8_t> draw(const thrumboLayout& l, const editorPanel& panel);
  // With explicit resources (tests).
  std::span<uint8_t> draw(const thrumboLayout& l, const editorPanel& panel, dialStripImage strip,
                          const editorFonts& fonts);
  // Drops the artwork and the caption buffer.
  void reset();

 private:
  thrumboArtwork art_;
  detailsPainter details_;
  dialOutline outline_;
  std::vector<double> xy_;
};

}  // namespace thrumbo
