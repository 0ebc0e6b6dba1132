// Byte readers and writers, in-memory buffers and little-endian records.
//
// The state format and the processors' custom-state functions work against
// these small interfaces, so the same code reads a host stream, a byte buffer
// or a length-limited slice of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pkg/base/error.h"

namespace norvan::vst3 {

// End of data: "EOF" when no byte of a value could be read, "unexpected EOF"
// when only part of it could.
extern const Error ErrEOF;
extern const Error ErrUnexpectedEOF;

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes. Returns the count read; 0 for a non-empty
  // buffer means the end of the data. Errors are failures of the source.
  virtual Result<size_t> Read(std::span<uint8_t> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes buf and returns the count accepted, which may be less than asked.
  virtual Result<size_t> Write(std::span<const uint8_t> buf) = 0;
};

// Fills buf entirely: ErrEOF when nothing came, ErrUnexpectedEOF after part.
Result<> ReadFull(Reader& r, std::span<uint8_t> buf);
// Reads and drops exactly n bytes; ErrEOF if the data ends first.
Result<> DiscardN(Reader& r, uint64_t n);
// Reads and drops everything up to the end of the data.
Result<> DiscardAll(Reader& r);
// Writes all of buf in one call; a short count without an error is ErrShortWrite.
Result<> WriteAll(Writer& w, std::span<const uint8_t> buf);

// Little-endian records (read with ReadFull, written with WriteAll).
Result<uint32_t> ReadU32(Reader& r);
Result<int32_t> ReadI32(Reader& r);
Result<uint64_t> ReadU64(Reader& r);
Result<double> ReadF64(Reader& r);
Result<> WriteU32(Writer& w, uint32_t v);
Result<> WriteI32(Writer& w, int32_t v);
Result<> WriteU64(Writer& w, uint64_t v);
Result<> WriteF64(Writer& w, double v);

// A growable byte buffer that accepts every write whole.
class BufferWriter final : public Writer {
 public:
  Result<size_t> Write(std::span<const uint8_t> buf) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a byte span it does not own.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(std::span<const uint8_t> data) : data_(data) {}
  Result<size_t> Read(std::span<uint8_t> buf) override;
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// At most `limit` bytes of another reader; then end of data.
class LimitedReader final : public Reader {
 public:
  LimitedReader(Reader& r, uint64_t limit) : r_(r), left_(limit) {}
  Result<size_t> Read(std::span<uint8_t> buf) override;
  uint64_t Left() const { return left_; }

 private:
  Reader& r_;
  uint64_t left_;
};

}  // namespace norvan::vst3
