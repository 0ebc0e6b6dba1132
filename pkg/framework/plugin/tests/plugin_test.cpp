#include "pkg/framework/plugin/plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "pkg/framework/plugin/tests/fake_plugin.h"

namespace norvan::framework {
namespace {

using testing::fakePlugin;

ClassID bytes(std::initializer_list<int> b) {
  ClassID id{};
  size_t i = 0;
  for (int v : b) id[i++] = static_cast<uint8_t>(v);
  return id;
}

// Known MD5 vectors (RFC 1321) with only the version and variant bits changed.
TEST(ClassID, DigestWithVersionAndVariantBits) {
  // MD5("") = d41d8cd9 8f00b204 e9800998 ecf8427e
  EXPECT_EQ(generateDeterministicUID(Info{""}),
            bytes({0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0x42, 0x04, 0xa9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}));
  // MD5("abc") = 90015098 3cd24fb0 d6963f7d 28e17f72
  EXPECT_EQ(Info{"abc"}.UID(),
            bytes({0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0x96, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72}));
}

TEST(ClassRegistry, InitialState) {
  // Runs first: nothing registered yet, and the framework names itself.
  EXPECT_FALSE(Classes());
  EXPECT_EQ(GetFactoryInfo().Vendor, "Norvan");
}

TEST(ClassRegistry, RegistersInOrderWithNamesAndIDs) {
  auto a = std::make_shared<fakePlugin>("com.example.a", "A");
  auto b = std::make_shared<fakePlugin>("com.example.b", "B");
  ASSERT_TRUE(RegisterClasses({a, b}).has_value());
  auto list = Classes();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "A");
  EXPECT_EQ((*list)[0].plugin, a);
  EXPECT_EQ((*list)[1].cid, Info{"com.example.b"}.UID());
}

TEST(ClassRegistry, FailuresKeepThePreviousRegistry) {
  auto good = std::make_shared<fakePlugin>("com.example.good", "Good");
  ASSERT_TRUE(RegisterClasses({good}).has_value());

  struct Case {
    std::vector<std::shared_ptr<Plugin>> plugins;
    std::string want;
  } cases[] = {
      {{}, "register classes: at least one plugin is required"},
      {{good, nullptr}, "register class 1: plugin is nil"},
      {{std::make_shared<fakePlugin>("")}, "register class 0: plugin ID cannot be empty"},
      {{std::make_shared<fakePlugin>("com.x"), std::make_shared<fakePlugin>("com.x")},
       "register class 1: duplicate class ID for \"com.x\""},
  };
  for (const auto& c : cases) {
    auto r = RegisterClasses(c.plugins);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().Text(), c.want);
    auto list = Classes();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].name, "Good");
  }
}

TEST(CopyStringToChar8, CutsWithoutSplittingCharacters) {
  const std::string two = "\xC3\xA9";  // é
  struct Case {
    std::string src;
    size_t maxLen;
    size_t kept;
  } cases[] = {
      {"Thrumbo", 64, 7},
      {std::string(63, 'a'), 64, 63},
      {std::string(64, 'a'), 64, 63},
      {std::string(70, 'a'), 64, 63},
      {std::string(62, 'a') + two, 64, 62},       // 64th byte is the é's second byte
      {std::string(61, 'a') + two + "b", 64, 63},  // é fits whole
      {std::string(61, 'a') + "\xE2\x82\xAC", 64, 61},  // € would be cut after 2 of its 3 bytes
      {std::string(5, '\x80'), 4, 0},             // never below 0
  };
  for (const auto& c : cases) {
    char field[128];
    std::memset(field, 0x55, sizeof field);
    copyStringToChar8(field, c.maxLen, c.src);
    EXPECT_EQ(std::memcmp(field, c.src.data(), c.kept), 0) << c.src;
    for (size_t i = c.kept; i < c.maxLen; ++i) ASSERT_EQ(field[i], 0) << c.src << " at " << i;
    EXPECT_EQ(field[c.maxLen], 0x55) << "wrote past the field";
  }
}

// Registrations on one thread while others read the list: a reader must never
// see freed memory (run under TSan and ASan).
TEST(ClassRegistry, StressRegisterWhileReading) {
  std::vector<std::shared_ptr<Plugin>> lists[2] = {
      {std::make_shared<fakePlugin>("com.a", "A")},
      {std::make_shared<fakePlugin>("com.b", "B"), std::make_shared<fakePlugin>("com.c", "C")}};
  ASSERT_TRUE(RegisterClasses(lists[0]).has_value());
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        auto v = Classes();
        if (!v || v->empty() || (*v)[0].name.empty() || (*v)[0].plugin->GetInfo().ID.empty()) bad.fetch_add(1);
      }
    });
  }
  // Checked after the join: a failed assertion with readers still running
  // would end the whole test program.
  int failedRegistrations = 0;
  for (int i = 0; i < 2000; ++i)
    if (!RegisterClasses(lists[i % 2])) ++failedRegistrations;
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(failedRegistrations, 0);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace norvan::framework
