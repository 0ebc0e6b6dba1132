// Redirects file descriptor 2 into a temporary file for the object's life, so
// a host or a test can see what a module writes to standard error (panic
// lines, diagnostics). Header-only: usable without linking the harness.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace testsupport {

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (file_ != nullptr) {
      saved_ = ::dup(2);
      ::dup2(::fileno(file_), 2);
    }
  }
  ~StderrCapture() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // What was written so far; capturing goes on.
  std::string Text() {
    std::fflush(stderr);
    return readAll();
  }
  // Everything written; standard error is restored first.
  std::string Take() {
    restore();
    return readAll();
  }

 private:
  std::string readAll() {
    std::string out;
    if (file_ == nullptr) return out;
    std::rewind(file_);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

  FILE* file_ = nullptr;
  int saved_ = -1;
};

// How often `needle` occurs in `text`, without overlaps (panic lines in a
// capture, say).
inline int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

}  // namespace testsupport
