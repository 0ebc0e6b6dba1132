// The fault barrier around every entry handler.
//
// Faults inside the framework and inside a plug-in are C++ exceptions. A
// checked failure (a null record from the host, a bad index, a deleted
// handle) is raised as a Fault, which records the call stack where it was
// raised. Guard() catches everything, writes one line to standard error
//
//   norvan: panic in <label>: <fault>\n<call stack>\n
//
// and returns the handler's fault value, so nothing unwinds into the host.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace norvan::plugin {

// A fault raised by the framework, with the stack of the place that raised it.
class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& what);
  [[nodiscard]] const std::string& Stack() const { return stack_; }

 private:
  std::string stack_;
};

[[noreturn]] void Panic(const std::string& what);

// The pointer, or a Fault when it is null: a host record or out-pointer that
// the C layer does not check.
template <class T>
T* CheckPtr(T* p) {
  if (!p) Panic("invalid memory address or nil pointer dereference");
  return p;
}

// The current call stack, one frame a line, with demangled names where the
// module's symbol tables give them. `skip` drops the innermost frames.
std::string CallStack(int skip = 0);

// Remembers the current call stack as the throw site of the exception being
// raised on this thread. Modules route every throw through it (the bundle
// wraps __cxa_throw), so a panic line shows where a plug-in's exception came
// from rather than only where the barrier caught it.
void RecordThrowSite() noexcept;

// Writes "norvan: panic in %s: %v\n%s\n" in one write.
void logPanic(std::string_view operation, std::string_view fault, std::string_view stack) noexcept;

// Logs the exception in flight (called from a catch block).
void recoverPanic(const char* operation) noexcept;

template <class R, class F>
R Guard(const char* label, R faultValue, F&& fn) noexcept {
  try {
    return std::forward<F>(fn)();
  } catch (...) {
    recoverPanic(label);
  }
  return faultValue;
}

template <class F>
void GuardVoid(const char* label, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (...) {
    recoverPanic(label);
  }
}

}  // namespace norvan::plugin
