// Solid-colour scanline renderer: every span of a scanline goes to the base
// renderer with the colour and its covers.
#pragma once

#include "raskade/internal/color/color.h"
#include "raskade/internal/scanline/scanline_u8.h"

namespace raskade::renderer {

template <class BaseRenderer>
class RendererScanlineAASolid {
 public:
  RendererScanlineAASolid(BaseRenderer& ren, color::RGBA8 c) : ren_(&ren), color_(c) {}

  void Prepare() {}

  void Render(const scanline::ScanlineU8& sl) {
    int y = sl.Y();
    for (const scanline::Span* s = sl.BeginIterator(); s != sl.EndIterator(); ++s) {
      if (s->Len > 0) {
        ren_->BlendSolidHspan(s->X, y, s->Len, color_, s->Covers);
      } else {
        ren_->BlendHline(s->X, y, s->X - s->Len - 1, color_, *s->Covers);
      }
    }
  }

 private:
  BaseRenderer* ren_;
  color::RGBA8 color_;
};

}  // namespace raskade::renderer
