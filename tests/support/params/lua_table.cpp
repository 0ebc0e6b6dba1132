// Writes the expected parameter table as a Lua chunk for the tests that run
// Thrumbo in a real host whose scripts are Lua: thrumbo-params-lua OUTPUT.
#include <cstdio>

#include "tests/support/params/thrumbo_parameters.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: thrumbo-params-lua OUTPUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs(
      "-- Generated from tests/support/params/thrumbo_parameters.h: Thrumbo's\n"
      "-- parameters in the order a host lists them. The program-change parameter\n"
      "-- is not among them: hosts keep it apart from the controls. `value` is the\n"
      "-- non-default plain value the round trip writes and expects.\n"
      "return {\n",
      out);
  for (const auto& p : testsupport::kThrumboParameters)
    std::fprintf(out, "  { name = \"%s\", min = %.17g, max = %.17g, default = %.17g, value = %.17g },\n", p.title,
                 p.min, p.max, p.plainDefault, p.testValue);
  std::fputs("}\n", out);
  return std::fclose(out) == 0 ? 0 : 1;
}
