/*
 * Maps an ELF file read-only, collects its function symbols in a map ordered by start address, and
 * finds the function that covers an address. The constructor fills the map through load, Find only
 * reads it, and ModuleSymbolsOf keeps one map per path. A file that cannot be opened leaves the
 * map empty.
 */
#include "pkg/plugin/elf_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace norvan::plugin {

ModuleSymbols::ModuleSymbols(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      // load copies every name into a string, so nothing points into the mapping once it is
      // unmapped.
      load(static_cast<const uint8_t*>(m), static_cast<size_t>(st.st_size));
      ::munmap(m, static_cast<size_t>(st.st_size));
    }
  }
  ::close(fd);
}

const std::string* ModuleSymbols::Find(uintptr_t addr, uintptr_t* offset) const {
  auto it = byAddr_.upper_bound(addr);
  if (it == byAddr_.begin()) return nullptr;
  // Steps back to the last symbol starting at or below addr. For one at 0x1000 of size 0x40,
  // 0x1010 gives offset 0x10 and 0x1040 gives null; size 0 means unknown and matches.
  --it;
  if (addr >= it->first + it->second.size && it->second.size != 0) return nullptr;
  *offset = addr - it->first;
  return &it->second.name;
}

void ModuleSymbols::load(const uint8_t* base, size_t len) {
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
      // emplace keeps the first name stored for an address, so later aliases are dropped.
      byAddr_.emplace(syms[k].st_value, sym{syms[k].st_size, names + syms[k].st_name});
    }
  }
}

const ModuleSymbols& ModuleSymbolsOf(const std::string& path) {
  static std::mutex mu;
  static auto* cache = new std::map<std::string, ModuleSymbols>();  // never freed: frames may name it at exit
  std::lock_guard lk(mu);
  auto it = cache->find(path);
  // An unreadable file is cached as empty and not tried again.
  if (it == cache->end()) it = cache->emplace(path, ModuleSymbols(path.c_str())).first;
  return it->second;
}

}  // namespace norvan::plugin
