#include "pkg/plugin/guard.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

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

// The full symbol table of a loaded module, read from its file: a plug-in
// exports only its three module functions, so dladdr alone would name almost
// no frame.
class moduleSymbols {
 public:
  explicit moduleSymbols(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
      void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) {
        load(static_cast<const uint8_t*>(m), static_cast<size_t>(st.st_size));
        ::munmap(m, static_cast<size_t>(st.st_size));
      }
    }
    ::close(fd);
  }

  // The name of the function containing the file-relative address, or null.
  const std::string* find(uintptr_t addr, uintptr_t* offset) const {
    auto it = byAddr_.upper_bound(addr);
    if (it == byAddr_.begin()) return nullptr;
    --it;
    if (addr >= it->first + it->second.size && it->second.size != 0) return nullptr;
    *offset = addr - it->first;
    return &it->second.name;
  }

 private:
  struct sym {
    uint64_t size;
    std::string name;
  };

  void load(const uint8_t* base, size_t len) {
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return;
    if (eh->e_shoff == 0 || eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr) > len) return;
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
      if (sh[i].sh_type != SHT_SYMTAB && sh[i].sh_type != SHT_DYNSYM) continue;
      if (sh[i].sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strs = sh[sh[i].sh_link];
      if (sh[i].sh_offset + sh[i].sh_size > len || strs.sh_offset + strs.sh_size > len) continue;
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
      const size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
      const char* names = reinterpret_cast<const char*>(base + strs.sh_offset);
      for (size_t k = 0; k < n; ++k) {
        if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || syms[k].st_value == 0) continue;
        if (syms[k].st_name >= strs.sh_size) continue;
        byAddr_.emplace(syms[k].st_value, sym{syms[k].st_size, names + syms[k].st_name});
      }
    }
  }

  std::map<uintptr_t, sym> byAddr_;
};

const moduleSymbols& symbolsOf(const std::string& path) {
  static std::mutex mu;
  static auto* cache = new std::map<std::string, moduleSymbols>();
  std::lock_guard lk(mu);
  auto it = cache->find(path);
  if (it == cache->end()) it = cache->emplace(path, moduleSymbols(path.c_str())).first;
  return it->second;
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
  if (const std::string* name = symbolsOf(path).find(rel, &off)) {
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
