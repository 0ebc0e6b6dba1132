// One Thrumbo state input through every load path, with the invariants a hostile
// input must not break. Shared by the fuzzer and the regression test that
// replays its corpus and every input that once failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace thrumbo::fuzz {

// Null when every invariant held, else what broke.
std::optional<std::string> CheckLoad(const uint8_t* data, size_t size);

}  // namespace thrumbo::fuzz
