#include "pkg/vst3/errors.h"

#include <cstdio>
#include <string>

namespace norvan::vst3 {

const Error ErrNotImplemented = Error::Sentinel("not implemented", -1);
const Error ErrInvalidArgument = Error::Sentinel("invalid argument", -2);
const Error ErrNilStream = Error::Sentinel("nil stream", -3);
const Error ErrShortRead = Error::Sentinel("short read", -4);
const Error ErrInvalidLength = Error::Sentinel("invalid length", -5);
const Error ErrStreamFailure = Error::Sentinel("stream failure", -6);
const Error ErrShortWrite = Error::Sentinel("short write", -7);

Error ErrorFromCode(int code) {
  switch (code) {
    case -1: return ErrNotImplemented;
    case -2: return ErrInvalidArgument;
    case -3: return ErrNilStream;
    case -4: return ErrShortRead;
    case -5: return ErrInvalidLength;
    case -6: return ErrStreamFailure;
    case -7: return ErrShortWrite;
    default: return Error::New("unknown error");
  }
}

Error StreamError(std::string_view op, int32_t tresult) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(tresult)));
  std::string text = "vst3: stream ";
  text.append(op).append(" failed with tresult ").append(hex);
  return Error::WithCause(std::move(text), ErrStreamFailure);
}

}  // namespace norvan::vst3
