// Raskade against cairo's image backend on the same workloads: 1000 random
// polygons per iteration (filled, or stroked at width 2) on a 512 x 512
// RGBA canvas, and the editor's vector dial on 48 x 48. Each pair of cases
// is named <Case>/Raskade and <Case>/Cairo.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raskade/canvas.h"
#include "tests/support/canvas/dial.h"

namespace {

constexpr int kCanvas = 512;
constexpr int kShapes = 1000;

struct Shape {
  // Flat list of alternating x and y, so a polygon of 10 vertices holds 20 values and vertex i
  // starts at index 2 * i.
  std::vector<double> xy;
  raskade::Color color;
};

// Same shapes for both renderers: vertices at random subpixel positions in
// a size x size box placed at random on the canvas, random colour and alpha.
std::vector<Shape> MakeShapes(int vertices, int size, unsigned seed) {
  std::mt19937 rng(seed);
  // Needs size <= kCanvas. With size 256 the box origin falls in 0 to 256 and the offsets in 0 to
  // 256, so no vertex leaves the 512-pixel canvas.
  std::uniform_real_distribution<double> place(0, kCanvas - size), in(0, size);
  std::vector<Shape> shapes(kShapes);
  for (Shape& s : shapes) {
    double ox = place(rng), oy = place(rng);
    for (int i = 0; i < vertices; ++i) {
      s.xy.push_back(ox + in(rng));
      s.xy.push_back(oy + in(rng));
    }
    // A single 32-bit draw supplies all four channels, lowest byte first: 0x80402010 gives R 16, G
    // 32, B 64 and A 128.
    uint32_t c = rng();
    s.color = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
  }
  return shapes;
}

void RaskadeShapes(benchmark::State& state, int vertices, int size, bool stroke) {
  // The seed depends on vertices and size alone, for example 10008 for 10 and 8. CairoShapes must
  // use the same formula to get the same polygons, and the filled and stroked cases share them as
  // well.
  auto shapes = MakeShapes(vertices, size, unsigned(vertices * 1000 + size));
  raskade::Context ctx = raskade::NewContext(kCanvas, kCanvas);
  // Fills every channel with 255, which is opaque white, like the paint call in CairoShapes. The
  // canvas is not cleared between iterations, so later ones blend over earlier shapes.
  std::memset(ctx.GetImage().Data().data(), 255, ctx.GetImage().Data().size());
  auto& e = ctx.GetCanvas2D().Engine();
  e.LineWidth(2);
  for (auto _ : state) {
    for (const Shape& s : shapes) {
      raskade::canvas2d::Color c{s.color.R, s.color.G, s.color.B, s.color.A};
      e.ResetPath();
      e.MoveTo(s.xy[0], s.xy[1]);
      for (size_t i = 2; i < s.xy.size(); i += 2) e.LineTo(s.xy[i], s.xy[i + 1]);
      e.ClosePolygon();
      if (stroke) {
        e.LineColor(c);
        e.DrawPath(raskade::canvas2d::DrawStrokeOnly);
      } else {
        e.FillColor(c);
        e.DrawPath(raskade::canvas2d::DrawFillOnly);
      }
    }
    // Exposing the pixel pointer and then clobbering memory makes the compiler treat the pixel
    // writes as observed, so it cannot drop them.
    benchmark::DoNotOptimize(ctx.GetImage().Data().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}

void CairoShapes(benchmark::State& state, int vertices, int size, bool stroke) {
  auto shapes = MakeShapes(vertices, size, unsigned(vertices * 1000 + size));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCanvas, kCanvas);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Random vertices give outlines that cross themselves, so the fill rule decides which inner
  // areas are painted and how much work a fill is.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, 2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (auto _ : state) {
    for (const Shape& s : shapes) {
      cairo_new_path(cr);
      cairo_move_to(cr, s.xy[0], s.xy[1]);
      for (size_t i = 2; i < s.xy.size(); i += 2) cairo_line_to(cr, s.xy[i], s.xy[i + 1]);
      cairo_close_path(cr);
      // Cairo takes channels as doubles from 0 to 1, so the byte 128 becomes about 0.502.
      cairo_set_source_rgba(cr, s.color.R / 255.0, s.color.G / 255.0, s.color.B / 255.0, s.color.A / 255.0);
      if (stroke) {
        cairo_stroke(cr);
      } else {
        cairo_fill(cr);
      }
    }
    // Cairo requires a flush before the surface's pixels are read directly; it also keeps any
    // pending drawing inside the timed iteration.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

using testsupport::canvas::DialOutline;

void RaskadeDial(benchmark::State& state) {
  raskade::Context ctx = raskade::NewContext(48, 48);
  // The editor draws its dials over the opaque panel backdrop.
  for (size_t i = 0; i < ctx.GetImage().Data().size(); ++i) ctx.GetImage().Data()[i] = i % 4 == 3 ? 255 : 40;
  auto& c = ctx.GetCanvas2D();
  int k = 0;
  std::vector<std::vector<double>> dials;
  // Outlines for 65 positions, 0 to 1 in steps of 1/64, are computed up front so that the loop
  // times drawing only. The index k % 65 runs from 0 to 64 and then starts again.
  for (int i = 0; i <= 64; ++i) dials.push_back(DialOutline(i / 64.0));
  for (auto _ : state) {
    const auto& xy = dials[size_t(k++ % 65)];
    testsupport::canvas::DrawDial(c, xy);
    benchmark::DoNotOptimize(ctx.GetImage().Data().data());
  }
}

void CairoDial(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 40 / 255.0, 40 / 255.0, 40 / 255.0);
  cairo_paint(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  int k = 0;
  std::vector<std::vector<double>> dials;
  for (int i = 0; i <= 64; ++i) dials.push_back(DialOutline(i / 64.0));
  for (auto _ : state) {
    const auto& xy = dials[size_t(k++ % 65)];
    cairo_set_line_width(cr, 2);
    cairo_new_path(cr);
    cairo_move_to(cr, xy[0], xy[1]);
    for (size_t i = 2; i < xy.size(); i += 2) cairo_line_to(cr, xy[i], xy[i + 1]);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // Filling with preserve keeps the outline as the current path for the stroke below, which then
    // consumes it. A plain fill would leave that stroke nothing to draw.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 212 / 255.0, 212 / 255.0, 212 / 255.0, 1);
    cairo_stroke(cr);
    // A second path runs from the outline's first point to (24, 24), the centre of the 48 x 48
    // surface.
    cairo_move_to(cr, xy[0], xy[1]);
    cairo_line_to(cr, 24, 24);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

int main(int argc, char** argv) {
  // Two modes, three vertex counts and four sizes make 24 pairs, named like
  // FillPolygon10_8/Raskade.
  for (bool stroke : {false, true}) {
    for (int vertices : {10, 20, 40}) {
      for (int size : {8, 32, 128, 256}) {
        std::string name = std::string(stroke ? "StrokePolygon" : "FillPolygon") + std::to_string(vertices) + "_" +
                           std::to_string(size);
        benchmark::RegisterBenchmark((name + "/Raskade").c_str(), RaskadeShapes, vertices, size, stroke)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/Cairo").c_str(), CairoShapes, vertices, size, stroke)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RegisterBenchmark("Dial_48/Raskade", RaskadeDial)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Dial_48/Cairo", CairoDial)->Unit(benchmark::kMicrosecond);
  // Registration has to come before the run, since only cases registered by then are matched
  // against the command line's filter and executed.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
