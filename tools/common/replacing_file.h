// A file written beside its target under a hidden temporary name and renamed
// over the target only when complete: a failed write leaves no partial file
// and keeps an older file of that name as it was. The file gets a new file's
// permissions (0666 less the umask), which mkstemp alone would not give.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "pkg/base/error.h"

namespace tools {

class ReplacingFile {
 public:
  // Errors are the system's reason alone: the caller names the target.
  static norvan::Result<ReplacingFile> Create(const std::string& target) {
    ReplacingFile f;
    const size_t slash = target.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    f.target_ = target;
    f.temp_ = target.substr(0, name) + "." + target.substr(name) + ".part-XXXXXX";
    f.fd_ = ::mkstemp(f.temp_.data());
    if (f.fd_ < 0) {
      const int e = errno;
      f.temp_.clear();
      return norvan::Fail(reason(e));
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(f.fd_, 0666 & ~mask);
    return f;
  }

  ReplacingFile(ReplacingFile&& o) noexcept
      : target_(std::move(o.target_)), temp_(std::exchange(o.temp_, {})), fd_(std::exchange(o.fd_, -1)) {}
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

  int Descriptor() const { return fd_; }
  // For a writer that takes the descriptor over and closes it itself.
  int TakeDescriptor() { return std::exchange(fd_, -1); }

  // Closes the descriptor (unless taken) and renames the file over its
  // target; on failure the temporary file goes with this object.
  norvan::Result<> Commit() {
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) return norvan::Fail(reason(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return norvan::Fail("rename: " + reason(errno));
    temp_.clear();
    return {};
  }

 private:
  ReplacingFile() = default;
  static std::string reason(int e) { return e != 0 ? std::strerror(e) : "unknown error"; }

  std::string target_, temp_;
  int fd_ = -1;
};

}  // namespace tools
