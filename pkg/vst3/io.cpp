#include "pkg/vst3/io.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pkg/vst3/errors.h"

namespace norvan::vst3 {

const Error ErrEOF = Error::Sentinel("EOF");
const Error ErrUnexpectedEOF = Error::Sentinel("unexpected EOF");

Result<> ReadFull(Reader& r, std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    auto n = r.Read(buf.subspan(got));
    if (!n) return Fail(n.error());
    if (*n == 0) return Fail(got == 0 ? ErrEOF : ErrUnexpectedEOF);
    got += std::min(*n, buf.size() - got);
  }
  return {};
}

Result<> DiscardN(Reader& r, uint64_t n) {
  uint8_t scratch[4096];
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
    auto got = r.Read(std::span<uint8_t>(scratch, want));
    if (!got) return Fail(got.error());
    if (*got == 0) return Fail(ErrEOF);
    n -= std::min<uint64_t>(*got, n);
  }
  return {};
}

Result<> DiscardAll(Reader& r) {
  uint8_t scratch[4096];
  for (;;) {
    auto got = r.Read(std::span<uint8_t>(scratch, sizeof scratch));
    if (!got) return Fail(got.error());
    if (*got == 0) return {};
  }
}

Result<> WriteAll(Writer& w, std::span<const uint8_t> buf) {
  auto n = w.Write(buf);
  if (!n) return Fail(n.error());
  if (*n != buf.size()) return Fail(ErrShortWrite);
  return {};
}

namespace {

template <class T>
Result<T> readLE(Reader& r) {
  uint8_t b[sizeof(T)];
  if (auto ok = ReadFull(r, b); !ok) return Fail(ok.error());
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  if constexpr (sizeof(T) == 4)
    return std::bit_cast<T>(static_cast<uint32_t>(v));
  else
    return std::bit_cast<T>(v);
}

template <class T>
Result<> writeLE(Writer& w, T value) {
  uint64_t v;
  if constexpr (sizeof(T) == 4)
    v = std::bit_cast<uint32_t>(value);
  else
    v = std::bit_cast<uint64_t>(value);
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return WriteAll(w, b);
}

}  // namespace

Result<uint32_t> ReadU32(Reader& r) { return readLE<uint32_t>(r); }
Result<int32_t> ReadI32(Reader& r) { return readLE<int32_t>(r); }
Result<uint64_t> ReadU64(Reader& r) { return readLE<uint64_t>(r); }
Result<double> ReadF64(Reader& r) { return readLE<double>(r); }
Result<> WriteU32(Writer& w, uint32_t v) { return writeLE(w, v); }
Result<> WriteI32(Writer& w, int32_t v) { return writeLE(w, v); }
Result<> WriteU64(Writer& w, uint64_t v) { return writeLE(w, v); }
Result<> WriteF64(Writer& w, double v) { return writeLE(w, v); }

Result<size_t> BufferWriter::Write(std::span<const uint8_t> buf) {
  bytes_.insert(bytes_.end(), buf.begin(), buf.end());
  return buf.size();
}

Result<size_t> BytesReader::Read(std::span<uint8_t> buf) {
  size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n > 0) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Result<size_t> LimitedReader::Read(std::span<uint8_t> buf) {
  if (left_ == 0 || buf.empty()) return size_t{0};
  size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), left_));
  auto n = r_.Read(buf.first(want));
  if (!n) return n;
  size_t got = std::min(*n, want);  // a reader that claims more is not trusted
  left_ -= got;
  return got;
}

}  // namespace norvan::vst3
