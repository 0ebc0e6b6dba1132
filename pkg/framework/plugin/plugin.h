// Plug-in classes and the class registry the factory serves.
//
// The registry is an immutable list published whole through a reclaim::Cell:
// readers (countClasses, getClassInfo, createInstance) take a read view and
// never lock; a registration builds a new list and publishes it in one store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/base/error.h"
#include "pkg/base/reclaim.h"
#include "pkg/framework/plugin/processor.h"

namespace norvan::framework {

using ClassID = std::array<uint8_t, 16>;

// The plug-in's description. Only ID and Name reach the host.
struct Info {
  std::string ID;  // reverse-domain identifier; the class ID derives from it
  std::string Name;
  std::string Version;
  std::string Vendor;
  std::string Category;

  // The class ID derived from ID (see generateDeterministicUID).
  [[nodiscard]] ClassID UID() const;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // Once per instance the host creates; null when the processor cannot be made.
  virtual std::unique_ptr<Processor> CreateProcessor() = 0;
  // Once, at registration.
  virtual Info GetInfo() const = 0;
};

struct FactoryInfo {
  std::string Vendor;
  std::string URL;
  std::string Email;
  [[nodiscard]] bool Empty() const { return Vendor.empty() && URL.empty() && Email.empty(); }
  friend bool operator==(const FactoryInfo&, const FactoryInfo&) = default;
};

// Replaces the module-wide factory info (all three fields).
void SetFactoryInfo(const FactoryInfo& info);
// The current module-wide factory info; initially the framework's own.
FactoryInfo GetFactoryInfo();

// MD5 of the ID bytes with the version nibble of byte 6 set to 4 and the
// variant bits of byte 8 set to 10 (RFC 4122), bytes in digest order.
ClassID generateDeterministicUID(const Info& info);
// "plugin ID cannot be empty" for an empty ID.
Result<> ValidateUID(const Info& info);

struct factoryClass {
  std::shared_ptr<Plugin> plugin;
  ClassID cid{};
  std::string name;
};
using ClassList = std::vector<factoryClass>;

// Builds a new registry from the plug-ins and publishes it whole; on any
// failure nothing is stored and the previous registry stays.
Result<> RegisterClasses(const std::vector<std::shared_ptr<Plugin>>& plugins);

// A lock-free read view of the current registry; null when nothing is
// registered. Valid while the view lives; the list is never modified in place.
using ClassListView = reclaim::Cell<ClassList>::View;
ClassListView Classes();

// Copies src into an 8-bit host field of maxLen bytes: whole and zero-filled
// when shorter than maxLen, else cut to maxLen - 1 bytes, moved left so that
// no UTF-8 character is split; the rest of the field is zero.
void copyStringToChar8(char* dst, size_t maxLen, std::string_view src);

}  // namespace norvan::framework
