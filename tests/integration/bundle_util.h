// Helpers for tests that drive the built bundle from outside: run a tool on
// it, capture what it writes to standard error, measure the heap.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/vst3-host/stderr_capture.h"

namespace integration {

// Standard output of a shell command, and its exit status.
struct CommandResult {
  std::string output;
  int status = -1;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.status = pclose(p);
  return r;
}

using vst3host::StderrCapture;

// Bytes the allocator has handed out and not taken back.
inline size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// A sanitizer runtime brings the C++ runtime libraries along and replaces the
// allocator, so checks of either do not hold in such a build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace integration
