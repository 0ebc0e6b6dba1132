// The framework's safe view of a host IBStream.
//
// The host's four stream methods become calls that return a count or a
// position or an error value; ReadAll takes the rest of a stream into memory
// with a size limit, also from streams that cannot seek or tell.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "include/vst3/stream.h"
#include "pkg/base/error.h"
#include "pkg/vst3/errors.h"
#include "pkg/vst3/io.h"

namespace norvan::vst3 {

// Largest stream ReadAll accepts (256 MiB).
inline constexpr int64_t maxStreamReadSize = 268435456;
inline constexpr size_t readAllChunkSize = 4096;

// A write's count together with its error: a host may accept fewer bytes than
// asked, and the caller learns both.
struct WriteResult {
  int32_t count = 0;
  std::optional<Error> err;
  explicit operator bool() const { return !err.has_value(); }
};

class StreamWrapper {
 public:
  // Does not take a reference: the stream must outlive the host call.
  explicit StreamWrapper(IBStream* stream) : stream_(stream) {}
  bool ok() const { return stream_ != nullptr; }
  IBStream* stream() const { return stream_; }

  // At most 2147483647 bytes per call; the host may read fewer.
  Result<int32_t> Read(std::span<uint8_t> buf);
  // A count other than asked gives that count with ErrShortWrite.
  WriteResult Write(std::span<const uint8_t> buf);
  // mode: kIBSeekSet, kIBSeekCur or kIBSeekEnd. Returns the new position.
  Result<int64_t> Seek(int64_t pos, int32_t mode);
  Result<int64_t> Tell();
  // Everything from the current position to the end (at most 256 MiB, else
  // ErrInvalidLength). Streams that cannot seek or tell are read in 4096-byte
  // chunks until a short read.
  Result<std::vector<uint8_t>> ReadAll();

 private:
  Result<std::vector<uint8_t>> readAllChunked();

  IBStream* stream_;
};

// Null gives no wrapper.
std::optional<StreamWrapper> NewStreamWrapper(IBStream* stream);

// Reader and Writer over a wrapper, for code that works on either a host
// stream or a memory buffer.
class StreamReader final : public Reader {
 public:
  explicit StreamReader(StreamWrapper& s) : s_(s) {}
  Result<size_t> Read(std::span<uint8_t> buf) override;

 private:
  StreamWrapper& s_;
};

class StreamWriter final : public Writer {
 public:
  explicit StreamWriter(StreamWrapper& s) : s_(s) {}
  Result<size_t> Write(std::span<const uint8_t> buf) override;

 private:
  StreamWrapper& s_;
};

}  // namespace norvan::vst3
