// The framework's error kinds for host-facing operations, and stream failures.
//
// Each kind is a norvan::Error sentinel whose Code() is the kind's number, so a
// caller tests `err.Is(vst3::ErrShortWrite)` or `err.Code() == -7` through any
// wrapping. A StreamError carries the host's tresult in its text and unwraps to
// ErrStreamFailure.
#pragma once

#include <cstdint>
#include <string_view>

#include "pkg/base/error.h"

namespace norvan::vst3 {

extern const Error ErrNotImplemented;  // -1 "not implemented"
extern const Error ErrInvalidArgument; // -2 "invalid argument"
extern const Error ErrNilStream;       // -3 "nil stream"
extern const Error ErrShortRead;       // -4 "short read"
extern const Error ErrInvalidLength;   // -5 "invalid length"
extern const Error ErrStreamFailure;   // -6 "stream failure"
extern const Error ErrShortWrite;      // -7 "short write"

// The sentinel of kind `code` (-1 … -7); any other value gives a fresh error
// with the text "unknown error".
Error ErrorFromCode(int code);

// "vst3: stream <op> failed with tresult 0x%08X" (op: "read", "write", "seek",
// "tell"; the code as the unsigned 32-bit form), unwrapping to ErrStreamFailure.
Error StreamError(std::string_view op, int32_t tresult);

}  // namespace norvan::vst3
