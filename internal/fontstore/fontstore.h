// The font store: a manifest of the data files the collection's packages
// embed (SHA-256, size, store path, staged path), and the check that an
// embedded copy is exactly the staged file the manifest describes.
//
// Manifest text: lines separated by line feeds, each trimmed; empty lines and
// lines starting with "#" are comments; every other line holds four fields
// separated by white space: digest, size in decimal, store path, staged path.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/base/error.h"

namespace fontstore {

struct Entry {
  std::string SHA256;  // 64 lower-case hexadecimal digits
  int64_t Size = 0;
  std::string Store;   // the path the packages ask for
  std::string Staged;  // where the build stages the file
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The entries in the text's order; lines are numbered from 1, comments
// included, in the errors.
norvan::Result<std::vector<Entry>> ParseManifest(std::string_view text);

// Checks data against the first entry for store in the manifest.
norvan::Result<> Check(std::span<const Entry> manifest, std::string_view store, std::span<const uint8_t> data);

// The manifest embedded in this build, parsed once per process on first use.
std::string_view EmbeddedManifestText();
const norvan::Result<std::vector<Entry>>& Manifest();

// Check against the embedded manifest; its parse error if it has one.
norvan::Result<> Check(std::string_view store, std::span<const uint8_t> data);

}  // namespace fontstore
