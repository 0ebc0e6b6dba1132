// The one barrier of every tool's main: whatever escapes the tool's own work
// (memory running out, above all) is an error in words and exit status 1
// once the stack has unwound (so temporary files are removed on the way),
// not an abort with a core dump.
#pragma once

#include <cstdio>
#include <exception>
#include <new>

namespace tools {

template <class Run>
int GuardedMain(const char* name, Run&& run) noexcept {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected error\n", name);
  }
  return 1;
}

}  // namespace tools
