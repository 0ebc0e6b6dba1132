// Thrumbo's parameters as a host must see them, written out once by hand for
// every test that checks them: the product's own table is what the tests
// hold against this one, so it is never derived from it.
#pragma once

#include <array>
#include <cstdint>

namespace testsupport {

struct ThrumboParameter {
  uint32_t id;
  const char* title;
  const char* units;
  double min, max, plainDefault;
  double testValue;  // a plain value other than the default, for round trips
  int32_t steps;
  int32_t flags;  // VST3 parameter flags: 1 can automate, 8 is list, 32768 is program change
};

// In registration order, which is the order the host sees.
inline constexpr std::array<ThrumboParameter, 7> kThrumboParameters = {{
    {0, "Type", "", 0, 3, 0, 2, 3, 1 | 8},
    {1, "Level", "%", 0, 100, 30, 72.5, 0, 1},
    {2, "Tune", "Hz", 10, 400, 10, 123, 0, 1},
    {3, "Dry Mix", "%", 0, 100, 10, 40, 0, 1},
    {4, "Thresh", "dB", -60, -1e-10, -24, -12, 0, 1},
    {5, "Release", "ms", 0, 1, 0.65, 0.25, 0, 1},
    {6, "Order", "", 0, 64, 0, 8, 64, 1},
}};
// The program-change parameter the framework adds after them.
inline constexpr ThrumboParameter kThrumboProgram = {7, "Program", "", 0, 0, 0, 0, 0, 1 | 8 | 32768};

// The normalized value of a plain one of control `id`, as the parameter
// model computes it.
inline double ThrumboNormalized(uint32_t id, double plain) {
  const ThrumboParameter& p = kThrumboParameters[id];
  return (plain - p.min) / (p.max - p.min);
}

}  // namespace testsupport
