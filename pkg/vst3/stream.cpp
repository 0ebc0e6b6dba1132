/*
 * Turns the result codes and out-parameters of a host stream into values or errors. Each
 * StreamWrapper call checks for a null stream first, then the result code, and uses the count or
 * position only after success. ReadAll measures the rest of the stream with Tell and two Seeks and
 * fills a buffer of that size, or falls back to readAllChunked when it cannot measure.
 * StreamReader and StreamWriter adapt a wrapper to the generic interfaces.
 */
#include "pkg/vst3/stream.h"

#include <algorithm>
#include <limits>

namespace norvan::vst3 {

namespace {
constexpr size_t kMaxCall = static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

std::optional<StreamWrapper> NewStreamWrapper(IBStream* stream) {
  if (!stream) return std::nullopt;
  return StreamWrapper(stream);
}

Result<int32_t> StreamWrapper::Read(std::span<uint8_t> buf) {
  if (!ok()) return Fail(ErrNilStream);
  if (buf.empty()) return 0;
  // The stream call counts in int32_t, so a longer buffer is cut to the largest such value and the
  // caller sees a short read.
  auto want = static_cast<int32_t>(std::min(buf.size(), kMaxCall));
  int32_t got = 0;
  tresult r = stream_->lpVtbl->read(stream_, buf.data(), want, &got);
  if (r != kResultOk) return Fail(StreamError("read", r));
  if (got < 0) return Fail(ErrInvalidLength);
  // A host that claims more than asked would make callers run past the buffer.
  if (got > want) return Fail(ErrInvalidLength);
  return got;
}

WriteResult StreamWrapper::Write(std::span<const uint8_t> buf) {
  if (!ok()) return {0, ErrNilStream};
  if (buf.empty()) return {0, std::nullopt};
  auto want = static_cast<int32_t>(std::min(buf.size(), kMaxCall));
  int32_t wrote = 0;
  // The C declaration takes a non-const buffer; hosts only read from it.
  tresult r = stream_->lpVtbl->write(stream_, const_cast<uint8_t*>(buf.data()), want, &wrote);
  if (r != kResultOk) return {0, StreamError("write", r)};
  if (wrote != want) return {wrote, ErrShortWrite};
  return {wrote, std::nullopt};
}

Result<int64_t> StreamWrapper::Seek(int64_t pos, int32_t mode) {
  if (!ok()) return Fail(ErrNilStream);
  int64_t result = 0;
  tresult r = stream_->lpVtbl->seek(stream_, pos, mode, &result);
  if (r != kResultOk) return Fail(StreamError("seek", r));
  return result;
}

Result<int64_t> StreamWrapper::Tell() {
  if (!ok()) return Fail(ErrNilStream);
  int64_t pos = 0;
  tresult r = stream_->lpVtbl->tell(stream_, &pos);
  if (r != kResultOk) return Fail(StreamError("tell", r));
  return pos;
}

Result<std::vector<uint8_t>> StreamWrapper::ReadAll() {
  if (!ok()) return Fail(ErrNilStream);
  auto start = Tell();
  if (!start) return readAllChunked();
  auto end = Seek(0, kIBSeekEnd);
  if (!end) return readAllChunked();

  // Host positions are untrusted: compute the span without overflow.
  int64_t length = 0;
  // On overflow the sign is taken from the comparison: an end above the start becomes 268435457,
  // one over the limit, and is refused below; an end below it becomes -1 and reads as empty.
  if (__builtin_sub_overflow(*end, *start, &length)) length = *end > *start ? maxStreamReadSize + 1 : -1;
  if (length <= 0) {
    if (auto back = Seek(*start, kIBSeekSet); !back) return Fail(back.error());
    return std::vector<uint8_t>{};
  }
  if (length > maxStreamReadSize) return Fail(ErrInvalidLength);
  if (auto back = Seek(*start, kIBSeekSet); !back) return readAllChunked();

  std::vector<uint8_t> out(static_cast<size_t>(length));
  size_t got = 0;
  while (got < out.size()) {
    auto n = Read(std::span<uint8_t>(out).subspan(got));
    if (!n) return Fail(n.error());
    // The stream held less than it measured; the resize below drops the unread zero bytes.
    if (*n == 0) break;
    got += static_cast<size_t>(*n);
  }
  out.resize(got);
  return out;
}

Result<std::vector<uint8_t>> StreamWrapper::readAllChunked() {
  std::vector<uint8_t> out;
  uint8_t chunk[readAllChunkSize];
  for (;;) {
    auto n = Read(chunk);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    if (out.size() + static_cast<size_t>(*n) > static_cast<size_t>(maxStreamReadSize)) return Fail(ErrInvalidLength);
    out.insert(out.end(), chunk, chunk + *n);
    // A part-filled chunk counts as the end. A stream of 8192 bytes fills two chunks exactly and
    // needs a third read, of 0 bytes, to stop.
    if (static_cast<size_t>(*n) < readAllChunkSize) break;
  }
  return out;
}

Result<size_t> StreamReader::Read(std::span<uint8_t> buf) {
  auto n = s_.Read(buf);
  if (!n) return Fail(n.error());
  return static_cast<size_t>(*n);
}

Result<size_t> StreamWriter::Write(std::span<const uint8_t> buf) {
  // Larger buffers go in calls of at most 2147483647 bytes.
  size_t done = 0;
  // A call without an error has taken all it was given, at least one byte, so the loop advances
  // every turn.
  while (done < buf.size()) {
    auto r = s_.Write(buf.subspan(done));
    done += static_cast<size_t>(r.count);
    if (r.err) return Fail(*r.err);
  }
  return done;
}

}  // namespace norvan::vst3
