// Function names for the call stack of a panic line, read from the symbol
// tables of the loaded module's own file.
//
// Why a reader of our own: a plug-in exports only its three module functions,
// so dladdr names almost no frame inside it. C++23 <stacktrace> would do, but
// Debian's g++ 12 ships libstdc++ without it (no _GLIBCXX_HAVE_STACKTRACE, no
// libstdc++_libbacktrace). GCC's internal libbacktrace reads DWARF instead:
// with debug info it gives unqualified names ("TestBody" rather than the
// class and namespace), and without it no names at all. The symbol tables
// give the full demangled names, debug info or not.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace norvan::plugin {

class ModuleSymbols {
 public:
  // Reads the function symbols of the ELF file at `path`; empty when it
  // cannot be read.
  explicit ModuleSymbols(const char* path);

  // The mangled name of the function containing the file-relative address,
  // with the offset into it, or null.
  const std::string* Find(uintptr_t addr, uintptr_t* offset) const;

 private:
  struct sym {
    uint64_t size;
    std::string name;
  };
  void load(const uint8_t* base, size_t len);

  std::map<uintptr_t, sym> byAddr_;
};

// The symbols of the module file at `path`, read once per process.
const ModuleSymbols& ModuleSymbolsOf(const std::string& path);

}  // namespace norvan::plugin
