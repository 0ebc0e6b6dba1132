#include "pkg/plugin/guard.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pkg/plugin/elf_symbols.h"

namespace norvan::plugin {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string out(d);
  std::free(d);
  return out;
}

std::string describeFrame(void* pc) {
  char buf[64];
  Dl_info info{};
  struct link_map* lm = nullptr;
  if (::dladdr1(pc, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) == 0 || !info.dli_fname) {
    std::snprintf(buf, sizeof buf, "%p", pc);
    return std::string("\t") + buf;
  }
  std::string path = info.dli_fname;
  if (path.empty()) path = "/proc/self/exe";  // the main program
  // Return addresses point just past the call: look up the call itself.
  const uintptr_t rel = reinterpret_cast<uintptr_t>(pc) - 1 - (lm ? lm->l_addr : 0);
  uintptr_t off = 0;
  std::string fn;
  if (const std::string* name = ModuleSymbolsOf(path).Find(rel, &off)) {
    fn = demangle(name->c_str());
  } else if (info.dli_sname) {
    fn = demangle(info.dli_sname);
    off = reinterpret_cast<uintptr_t>(pc) - reinterpret_cast<uintptr_t>(info.dli_saddr);
  } else {
    fn = "?";
  }
  std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<size_t>(off));
  const char* base = std::strrchr(info.dli_fname, '/');
  return "\t" + fn + buf + " (" + (base ? base + 1 : info.dli_fname) + ")";
}

std::string formatFrames(void* const* frames, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += describeFrame(frames[i]);
  }
  return out;
}

// The stack of the last throw on this thread; fixed storage, so recording
// never allocates.
struct throwSite {
  void* frames[64];
  int n;
};
thread_local throwSite tThrow{};

// The throw site recorded for the exception being handled, or the caller's
// stack when none was recorded.
std::string faultStack() {
  std::string s;
  // Frames 0 and 1 are RecordThrowSite and the __cxa_throw wrapper.
  if (tThrow.n > 2) s = formatFrames(tThrow.frames + 2, tThrow.n - 2);
  tThrow.n = 0;
  return s.empty() ? CallStack(2) : s;
}

}  // namespace

[[gnu::noinline]] void RecordThrowSite() noexcept { tThrow.n = ::backtrace(tThrow.frames, 64); }

[[gnu::noinline]] std::string CallStack(int skip) {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  return n > 1 + skip ? formatFrames(frames + 1 + skip, n - 1 - skip) : std::string();
}

[[gnu::noinline]] Fault::Fault(const std::string& what) : std::runtime_error(what), stack_(CallStack(1)) {}

void Panic(const std::string& what) { throw Fault(what); }

void logPanic(std::string_view operation, std::string_view fault, std::string_view stack) noexcept {
  try {
    std::string line = "norvan: panic in ";
    line.append(operation).append(": ").append(fault).append("\n").append(stack).append("\n");
    // One write, so lines from concurrent faults do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    std::fputs("norvan: panic in ", stderr);
    std::fwrite(operation.data(), 1, operation.size(), stderr);
    std::fputs(": (fault text lost)\n\n", stderr);
  }
}

void recoverPanic(const char* operation) noexcept {
  try {
    try {
      throw;
    } catch (const Fault& f) {
      tThrow.n = 0;
      logPanic(operation, f.what(), f.Stack());
    } catch (const std::exception& e) {
      logPanic(operation, e.what(), faultStack());
    } catch (...) {
      logPanic(operation, "unknown exception", faultStack());
    }
  } catch (...) {
    logPanic(operation, "unknown exception", "");
  }
}

}  // namespace norvan::plugin
