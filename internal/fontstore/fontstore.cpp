/*
 * Parses the font manifest into entries and checks a file's bytes against the entry for its store
 * path. ParseManifest cuts the text into lines and fields and stops at the first bad line. The
 * two-argument Check works on the manifest linked into the binary, which Manifest parses once and
 * keeps, then hands over to the three-argument Check that looks up the entry and compares size and
 * digest.
 */
#include "internal/fontstore/fontstore.h"

#include <fmt/format.h>

#include <charconv>

#include "internal/fontstore/sha256.h"

// The manifest's bytes, linked in from the build's manifest object
// (fontstore_manifest, or a test build's own).
extern "C" const char fontstore_manifest_begin[];
// Only the addresses of the two symbols matter: this one lies just past the last byte. The text
// has no terminator to rely on, so its length comes from subtracting them.
extern "C" const char fontstore_manifest_end[];

namespace fontstore {
namespace {

// The line feed is absent because ParseManifest splits on it first; '\r' is present so that CRLF
// lines lose their ending in trim.
constexpr std::string_view kSpace = " \t\r\v\f";

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

// A run of white space counts as one separator, so no field is empty. The views point into s and
// must not outlive its text.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while ((i = s.find_first_not_of(kSpace, i)) != std::string_view::npos) {
    size_t e = s.find_first_of(kSpace, i);
    if (e == std::string_view::npos) e = s.size();
    out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

norvan::Result<int64_t> parseSize(std::string_view s) {
  // One optional sign, then decimal digits only. from_chars takes a '-'
  // but no '+', so a '+' is stripped here, and what follows it must be a digit.
  std::string_view digits = s;
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  // A lone "+" is empty once stripped and fails here; a lone "-" passes and is refused by
  // from_chars below.
  if (digits.empty() || (plus && (digits.front() < '0' || digits.front() > '9')))
    return norvan::Fail(fmt::format("size \"{}\" is not a decimal integer", s));
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range)
    return norvan::Fail(fmt::format("size \"{}\" is out of range", s));
  // from_chars stops at the first character it can't use, so "12k" parses as 12 and is caught by
  // end falling short.
  if (ec != std::errc() || end != digits.data() + digits.size())
    return norvan::Fail(fmt::format("size \"{}\" is not a decimal integer", s));
  return v;
}

}  // namespace

norvan::Result<std::vector<Entry>> ParseManifest(std::string_view text) {
  std::vector<Entry> entries;
  int line = 0;
  size_t pos = 0;
  // The <= gives a last line without a line feed its turn. For "a\n" the second pass starts at 2,
  // the text's size, finds an empty line and moves pos to 3, which ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = trim(text.substr(pos, nl - pos));
    ++line;
    pos = nl + 1;
    if (raw.empty() || raw.front() == '#') continue;
    auto f = fields(raw);
    if (f.size() != 4 || f[0].size() != 64)
      return norvan::Fail(
          fmt::format("fontstore: manifest line {}: want SHA-256, size, store path and staged path", line));
    auto size = parseSize(f[1]);
    if (!size) return norvan::Fail(fmt::format("fontstore: manifest line {}: {}", line, size.error().Text()));
    // The fields are copied into strings, so the entries don't depend on text staying alive.
    entries.push_back(Entry{std::string(f[0]), *size, std::string(f[2]), std::string(f[3])});
  }
  return entries;
}

norvan::Result<> Check(std::span<const Entry> manifest, std::string_view store, std::span<const uint8_t> data) {
  const Entry* entry = nullptr;
  for (const Entry& e : manifest) {
    if (e.Store == store) {
      entry = &e;
      break;
    }
  }
  if (!entry) return norvan::Fail(fmt::format("fontstore: {} is not listed in FONTS.md", store));
  std::string digest = Hex(SHA256(data));
  if (int64_t(data.size()) == entry->Size && digest == entry->SHA256) return {};
  return norvan::Fail(fmt::format(
      "fontstore: staged {} does not match FONTS.md (size {}, SHA-256 {}); run scripts/fonts.sh stage",
      entry->Staged, data.size(), digest));
}

std::string_view EmbeddedManifestText() {
  return {fontstore_manifest_begin, size_t(fontstore_manifest_end - fontstore_manifest_begin)};
}

const norvan::Result<std::vector<Entry>>& Manifest() {
  // Initialising a local static is thread-safe and happens once, so a parse error is kept as well
  // and comes back on each later call.
  static const norvan::Result<std::vector<Entry>> parsed = ParseManifest(EmbeddedManifestText());
  return parsed;
}

norvan::Result<> Check(std::string_view store, std::span<const uint8_t> data) {
  const auto& m = Manifest();
  if (!m) return norvan::Fail(m.error());
  return Check(*m, store, data);
}

}  // namespace fontstore
