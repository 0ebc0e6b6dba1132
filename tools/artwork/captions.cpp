// thrumbo-captions <regular.ttf> <bold.ttf> <out.gz>: renders the editor's
// caption resource: 31 coverage masks (advance, width, height as unsigned
// 16-bit little-endian, then width x height bytes), gzip-compressed.
//
// Captions are drawn unhinted at four times the panel's design resolution;
// the menu items hinted at screen resolution, where crisp stems matter more
// than exact shapes. The output is the same byte for byte on every run: the
// gzip header carries no time and the compression level is fixed.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/tool_main.h"

namespace {

enum Face { Regular, Bold };

struct RecordPlan {
  const char* text;
  Face face;
  int em;        // pixels per em, in the mask's own samples
  int height;    // mask rows
  int baseline;  // row of the baseline
  bool hinted;
};

constexpr int kCaptionEm = 64, kCaptionH = 88, kCaptionBase = 67;
constexpr int kModeEm = 56, kModeH = 64, kModeBase = 46;
constexpr int kMenuEm = 12, kMenuH = 17, kMenuBase = 13;

// Record order of the resource: title, "Type:", the four modes, the seven
// dial labels, the digit set "0123456789.e+-", the four menu items.
std::vector<RecordPlan> records() {
  std::vector<RecordPlan> r = {
      {"-=Thrumbo=-", Bold, 72, 88, 70, false},
      {"Type:", Bold, 56, 72, 56, false},
  };
  for (const char* m : {"Distort", "Divide", "Invert", "Key Osc."})
    r.push_back({m, Regular, kModeEm, kModeH, kModeBase, false});
  for (const char* l : {"level", "tune", "dry mix", "thres", "release", "freq", "order"})
    r.push_back({l, Regular, kCaptionEm, kCaptionH, kCaptionBase, false});
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "e", "+", "-"};
  for (const char* d : digits) r.push_back({d, Regular, kCaptionEm, kCaptionH, kCaptionBase, false});
  for (const char* m : {"Distort", "Divide", "Invert", "Key Osc."})
    r.push_back({m, Regular, kMenuEm, kMenuH, kMenuBase, true});
  return r;
}

struct Mask {
  int advance = 0, width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

// The mask leaves two samples of room on either side of the pen's travel for
// glyph overhangs: width = advance + 4.
constexpr int kPad = 2;

bool render(FT_Face face, const RecordPlan& s, Mask& out) {
  if (FT_Set_Char_Size(face, 0, s.em * 64, 72, 72)) return false;
  const FT_Int32 load = s.hinted ? FT_LOAD_TARGET_LIGHT : (FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  // Pass 1: the pen's travel in 1/64 samples. Hinted advances are whole
  // samples already; unhinted ones are the exact scaled advances.
  std::vector<FT_Pos> pens;
  FT_Pos pen = 0;
  for (const char* p = s.text; *p; ++p) {
    if (FT_Load_Char(face, FT_ULong(uint8_t(*p)), load)) return false;
    pens.push_back(pen);
    pen += s.hinted ? face->glyph->advance.x : (face->glyph->linearHoriAdvance >> 10);
  }
  out.advance = int((pen + 32) >> 6);
  out.width = out.advance + 2 * kPad;
  out.height = s.height;
  out.coverage.assign(size_t(out.width) * size_t(out.height), 0);
  // Pass 2: each glyph rendered at its pen position (fractions kept by
  // moving the outline), ink added with saturation where glyphs touch.
  size_t i = 0;
  for (const char* p = s.text; *p; ++p, ++i) {
    if (FT_Load_Char(face, FT_ULong(uint8_t(*p)), load)) return false;
    FT_GlyphSlot g = face->glyph;
    if (g->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_Outline_Translate(&g->outline, pens[i] & 63, 0);
    if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL)) return false;
    const FT_Bitmap& bm = g->bitmap;
    const int x0 = kPad + int(pens[i] >> 6) + g->bitmap_left;
    const int y0 = s.baseline - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      for (unsigned col = 0; col < bm.width; ++col) {
        const int x = x0 + int(col), y = y0 + int(row);
        const int v = bm.buffer[int(row) * bm.pitch + int(col)];
        if (v == 0) continue;
        if (x < 0 || y < 0 || x >= out.width || y >= out.height) {
          std::fprintf(stderr, "thrumbo-captions: \"%s\" does not fit its %dx%d mask\n", s.text, out.width, out.height);
          return false;
        }
        uint8_t& c = out.coverage[size_t(y) * size_t(out.width) + size_t(x)];
        c = uint8_t(std::min(255, c + v));
      }
    }
  }
  return true;
}

void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t(v >> 8));
}

bool gzip(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  gz_header h{};
  h.time = 0;  // no time stamp: the file must not change between runs
  h.os = 3;    // Unix
  if (deflateSetHeader(&z, &h) != Z_OK) return false;
  out.resize(deflateBound(&z, uLong(in.size())) + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

static int run(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: thrumbo-captions <regular.ttf> <bold.ttf> <out.gz>\n");
    return 2;
  }
  FT_Library lib;
  FT_Face faces[2];
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &faces[Regular]) ||
      FT_New_Face(lib, argv[2], 0, &faces[Bold])) {
    std::fprintf(stderr, "thrumbo-captions: cannot load the faces\n");
    return 1;
  }
  std::vector<uint8_t> raw;
  std::vector<Mask> masks;
  for (const RecordPlan& s : records()) {
    Mask m;
    if (!render(faces[s.face], s, m)) {
      std::fprintf(stderr, "thrumbo-captions: cannot render \"%s\"\n", s.text);
      return 1;
    }
    put16(raw, m.advance);
    put16(raw, m.width);
    put16(raw, m.height);
    raw.insert(raw.end(), m.coverage.begin(), m.coverage.end());
    masks.push_back(std::move(m));
  }
  // The editor's layout relies on these metrics: digit advance 36, point
  // advance 18, and a type menu 52 + 21 pixels wide.
  int menuWidth = 0;
  for (size_t i = 27; i < 31; ++i) menuWidth = std::max(menuWidth, masks[i].width);
  bool digitsOk = true;
  for (size_t i = 13; i < 23; ++i) digitsOk = digitsOk && masks[i].advance == 36;
  if (!digitsOk || masks[23].advance != 18 || menuWidth != 52) {
    std::fprintf(stderr, "thrumbo-captions: metrics moved (point advance %d, menu width %d)\n", masks[23].advance,
                 menuWidth);
    return 1;
  }
  FT_Done_Face(faces[Regular]);
  FT_Done_Face(faces[Bold]);
  FT_Done_FreeType(lib);
  std::vector<uint8_t> gz;
  if (!gzip(raw, gz)) {
    std::fprintf(stderr, "thrumbo-captions: compression failed\n");
    return 1;
  }
  FILE* f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(gz.data(), 1, gz.size(), f) != gz.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "thrumbo-captions: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return tools::GuardedMain("thrumbo-captions", [&] { return run(argc, argv); });
}
