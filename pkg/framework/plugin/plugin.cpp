/*
 * Derives class IDs from plug-in IDs, keeps the module's vendor details, and turns a batch of
 * plug-ins into the class list that readers see. Registration takes each plug-in's Info, checks
 * it, hashes its ID and adds an entry to a private list; the shared cell changes only once the
 * whole batch has passed. Vendor details are copied in and out under their own mutex, so callers
 * never hold a reference to the shared value.
 */
#include "pkg/framework/plugin/plugin.h"

#include <fmt/format.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "pkg/base/textfmt.h"

namespace norvan::framework {
namespace {

std::mutex& factoryInfoMu() {
  static std::mutex mu;
  return mu;
}

FactoryInfo& globalFactoryInfo() {
  // The framework names itself until a product registers its own vendor.
  static FactoryInfo info{"Norvan", "https://norvan.example", "contact@norvan.example"};
  return info;
}

// Serialises registrations; readers never take it.
std::mutex& registryMu() {
  static std::mutex mu;
  return mu;
}

reclaim::Cell<ClassList>& registry() {
  // Never destroyed: a host may still hold read views while the module's
  // static destructors run.
  static auto* cell = new reclaim::Cell<ClassList>();
  return *cell;
}

}  // namespace

void SetFactoryInfo(const FactoryInfo& info) {
  std::lock_guard lk(factoryInfoMu());
  globalFactoryInfo() = info;
}

FactoryInfo GetFactoryInfo() {
  std::lock_guard lk(factoryInfoMu());
  return globalFactoryInfo();
}

ClassID generateDeterministicUID(const Info& info) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, info.ID.size(), reinterpret_cast<const uint8_t*>(info.ID.data()));
  ClassID id{};
  md5_digest(&ctx, MD5_DIGEST_SIZE, id.data());
  id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);
  // Keeps the low six bits and forces the top two to 10: a digest byte of 0xd6 becomes 0x16, then
  // 0x96.
  id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

ClassID Info::UID() const { return generateDeterministicUID(*this); }

Result<> ValidateUID(const Info& info) {
  if (info.ID.empty()) return Fail("plugin ID cannot be empty");
  return {};
}

Result<> RegisterClasses(const std::vector<std::shared_ptr<Plugin>>& plugins) {
  if (plugins.empty()) return Fail("register classes: at least one plugin is required");
  // Catches repeats within this batch only; classes registered earlier are not compared, since the
  // new list replaces them.
  std::set<ClassID> seen;
  auto list = std::make_unique<ClassList>();
  list->reserve(plugins.size());
  for (size_t i = 0; i < plugins.size(); ++i) {
    const auto& p = plugins[i];
    if (!p) return Fail(fmt::format("register class {}: plugin is nil", i));
    Info info = p->GetInfo();
    if (auto ok = ValidateUID(info); !ok) return Fail(ok.error().Wrap(fmt::format("register class {}", i)));
    ClassID cid = generateDeterministicUID(info);
    if (!seen.insert(cid).second)
      return Fail(fmt::format("register class {}: duplicate class ID for {}", i, Quote(info.ID)));
    list->push_back(factoryClass{p, cid, info.Name});
  }
  // Locked only now, so GetInfo runs outside the mutex.
  std::lock_guard lk(registryMu());
  registry().Publish(list.release());
  return {};
}

ClassListView Classes() { return registry().Read(); }

void copyStringToChar8(char* dst, size_t maxLen, std::string_view src) {
  if (!dst || maxLen == 0) return;
  size_t n = src.size();
  // A source of exactly maxLen bytes is cut too, leaving room for the terminator. With maxLen 64
  // and 62 letters before a two-byte character, n starts at 63, src[63] is a continuation byte,
  // and n ends at 62.
  if (n >= maxLen) {
    n = maxLen - 1;
    // Never split a UTF-8 character: back off while the first byte left out
    // is a continuation byte.
    while (n > 0 && (static_cast<uint8_t>(src[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, maxLen - n);
}

}  // namespace norvan::framework
