// The editor's view of the embedded artwork: the decoded dial strip and the
// caption masks, converted once per process. The module's load-time check
// has verified both, so a failure here means a broken build: the view
// refuses to open (embeddedArtwork), and painting regardless is a fault.
#include <stdexcept>

#include "plugins/bass/thrumbo/editor/captions.h"
#include "plugins/bass/thrumbo/editor/paint.h"
#include "plugins/bass/thrumbo/editor/resources/resources.h"

namespace thrumbo {

dialStripImage dialStrip() {
  const auto& strip = resources::DialStripImage();
  if (!strip || strip->width != dialStripWidth || strip->height != dialSize ||
      strip->rgba.size() != size_t(dialStripWidth) * dialSize * 4)
    throw std::runtime_error("invalid embedded Thrumbo dial strip");
  return {strip->rgba};
}

norvan::Result<> embeddedArtwork() {
  if (const auto& strip = resources::DialStripImage(); !strip) return norvan::Fail(strip.error());
  if (const auto& masks = resources::CaptionMasks(); !masks) return norvan::Fail(masks.error());
  return {};
}

namespace {

textMask toMask(const resources::CaptionRecord& r) { return {r.advance, r.width, r.height, r.coverage}; }

editorFonts convertFonts() {
  const auto& masks = resources::CaptionMasks();
  if (!masks) throw std::runtime_error(masks.error().Text());
  editorFonts f;
  for (const auto& r : masks->Labels()) f.labels[r.key] = toMask(r);
  const auto digits = masks->Digits();
  for (size_t i = 0; i < f.digits.size() && i < digits.size(); ++i) f.digits[i] = toMask(digits[i]);
  const auto menu = masks->Menu();
  for (size_t i = 0; i < f.menu.size() && i < menu.size(); ++i) f.menu[i] = toMask(menu[i]);
  return f;
}

}  // namespace

const editorFonts& sampledFonts() {
  static const editorFonts fonts = convertFonts();
  return fonts;
}

const editorMenuImage& editorMenu() {
  static const editorMenuImage menu = buildEditorMenu(sampledFonts());
  return menu;
}

std::span<uint8_t> thrumboRaster::draw(const thrumboLayout& l, const editorPanel& panel) {
  return draw(l, panel, dialStrip(), sampledFonts());
}

}  // namespace thrumbo
