// The shipped module must load on any glibc system with X11: its DT_NEEDED
// entries may name only glibc's own libraries and libxcb. The entries are
// read from the ELF file itself, so no binutils are needed to check them.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The DT_NEEDED names of a 64-bit little-endian ELF file, or an error text.
struct Needed {
  std::vector<std::string> names;
  std::string error;
};

Needed ReadNeeded(const std::string& path) {
  Needed out;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fail = [&](const char* why) {
    out.error = path + ": " + why;
    return out;
  };
  if (bytes.size() < sizeof(Elf64_Ehdr)) return fail("too short for an ELF header");
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return fail("not a 64-bit ELF file");
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phoff + uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr) > bytes.size())
    return fail("bad program header table");
  std::vector<Elf64_Phdr> ph(eh.e_phnum);
  std::memcpy(ph.data(), bytes.data() + eh.e_phoff, ph.size() * sizeof(Elf64_Phdr));

  // Dynamic entries hold addresses; the loadable segments map them to file
  // offsets.
  auto offsetOf = [&](uint64_t addr) -> int64_t {
    for (const auto& p : ph)
      if (p.p_type == PT_LOAD && addr >= p.p_vaddr && addr < p.p_vaddr + p.p_filesz)
        return static_cast<int64_t>(addr - p.p_vaddr + p.p_offset);
    return -1;
  };
  const Elf64_Phdr* dyn = nullptr;
  for (const auto& p : ph)
    if (p.p_type == PT_DYNAMIC) dyn = &p;
  if (dyn == nullptr) return fail("no dynamic section");
  if (dyn->p_offset + dyn->p_filesz > bytes.size()) return fail("dynamic section past the end");
  std::vector<Elf64_Dyn> entries(dyn->p_filesz / sizeof(Elf64_Dyn));
  std::memcpy(entries.data(), bytes.data() + dyn->p_offset, entries.size() * sizeof(Elf64_Dyn));
  int64_t strtab = -1;
  std::vector<uint64_t> needed;
  for (const auto& d : entries) {
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_STRTAB) strtab = offsetOf(d.d_un.d_ptr);
    if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
  }
  if (strtab < 0) return fail("no string table");
  for (uint64_t off : needed) {
    const uint64_t at = static_cast<uint64_t>(strtab) + off;
    if (at >= bytes.size()) return fail("DT_NEEDED name past the end");
    out.names.emplace_back(bytes.data() + at, strnlen(bytes.data() + at, bytes.size() - at));
  }
  return out;
}

// What the module may need wherever it is installed.
std::vector<std::string> Disallowed(const std::vector<std::string>& names) {
  std::set<std::string> allowed = {"libc.so.6",       "libm.so.6",  "libdl.so.2",
                                   "libpthread.so.0", "libxcb.so.1", "ld-linux-x86-64.so.2"};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitized module carries its runtime; that build is never shipped.
  allowed.insert({"libasan.so.8", "libubsan.so.1", "libtsan.so.2"});
#endif
  std::vector<std::string> bad;
  for (const auto& n : names)
    if (!allowed.contains(n)) bad.push_back(n);
  return bad;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& n : v) s += (s.empty() ? "" : ", ") + n;
  return s;
}

TEST(ThrumboModuleNeeds, OnlyGlibcAndXcb) {
  const Needed n = ReadNeeded(THRUMBO_MODULE);
  ASSERT_TRUE(n.error.empty()) << n.error;
  EXPECT_NE(std::find(n.names.begin(), n.names.end(), "libc.so.6"), n.names.end()) << Joined(n.names);
  EXPECT_EQ(Disallowed(n.names), std::vector<std::string>{}) << "the module needs " << Joined(n.names);
}

TEST(ThrumboModuleNeeds, TheCheckSeesWhatAnExecutableNeeds) {
  // This test program links the C++ runtime dynamically, which the module
  // must not: the same reading has to catch it.
  const Needed n = ReadNeeded("/proc/self/exe");
  ASSERT_TRUE(n.error.empty()) << n.error;
  const auto bad = Disallowed(n.names);
  EXPECT_NE(std::find(bad.begin(), bad.end(), "libstdc++.so.6"), bad.end()) << Joined(n.names);
}

TEST(ThrumboModuleNeeds, ANonElfFileIsAnErrorNotAnEmptyList) {
  const Needed n = ReadNeeded("/proc/self/cmdline");
  EXPECT_FALSE(n.error.empty());
  EXPECT_TRUE(n.names.empty());
}

}  // namespace
