/*
 * Answers queries about a processor's buses and switches them on and off. Lookups go through
 * findBus, which picks the list by media type and then counts within one direction. Activity
 * normally lives in an atomic flag that copies of a bus share, so a change made through the
 * configuration also shows in snapshots handed out earlier.
 */
#include "pkg/framework/bus/bus.h"

#include <fmt/format.h>

namespace norvan::bus {

const Error& ErrBusNotFound() {
  static const Error e = Error::Sentinel("bus not found");
  return e;
}

Info newInfo(int32_t mediaType, int32_t direction, int32_t channelCount, std::string name, int32_t busType,
             bool active) {
  Info i;
  i.MediaType = mediaType;
  i.Direction = direction;
  i.ChannelCount = channelCount;
  i.Name = std::move(name);
  i.BusType = busType;
  i.IsActive = active;
  i.defaultActive = active;
  // Copying an Info copies the pointer, not the flag, which ties snapshots to the live bus.
  // defaultActive is a plain value and so keeps the initial setting.
  i.active = std::make_shared<std::atomic<bool>>(active);
  return i;
}

const std::vector<Info>* Configuration::busesFor(int32_t mediaType) const {
  if (mediaType == kAudio) return &audioBuses;
  if (mediaType == kEvent) return &eventBuses;
  return nullptr;
}

// The index counts only buses of the given direction: in a list of output, input, output, output
// index 1 is the third entry. The pointer refers into the vector, so adding buses may invalidate
// it.
const Info* Configuration::findBus(int32_t mediaType, int32_t direction, int32_t index) const {
  const auto* list = busesFor(mediaType);
  if (!list || index < 0) return nullptr;
  int32_t n = 0;
  for (const auto& b : *list) {
    if (b.Direction != direction) continue;
    if (n == index) return &b;
    ++n;
  }
  return nullptr;
}

int32_t Configuration::GetBusCount(int32_t mediaType, int32_t direction) const {
  const auto* list = busesFor(mediaType);
  if (!list) return 0;
  int32_t n = 0;
  for (const auto& b : *list)
    if (b.Direction == direction) ++n;
  return n;
}

std::optional<Info> Configuration::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) const {
  const Info* b = findBus(mediaType, direction, index);
  if (!b) return std::nullopt;
  Info snap = *b;
  // The record's own IsActive is not updated when a shared flag exists, so the copy has to be
  // refreshed from the flag.
  snap.IsActive = b->Active();
  return snap;
}

Result<> Configuration::SetBusActive(int32_t mediaType, int32_t direction, int32_t index, bool active) {
  auto* b = const_cast<Info*>(findBus(mediaType, direction, index));  // our own list, found through the const path
  if (!b) {
    return Fail(Error::WithCause(fmt::format("{}: mediaType={}, direction={}, index={}", ErrBusNotFound().Text(),
                                             mediaType, direction, index),
                                 ErrBusNotFound()));
  }
  if (b->active) {
    // The release store pairs with the acquire load in Info::Active().
    b->active->store(active, std::memory_order_release);
  } else {
    // Buses built without a shared flag keep their activity in the record.
    b->IsActive = active;
  }
  return {};
}

Configuration Stereo() {
  Configuration c;
  c.audioBuses.push_back(newInfo(kAudio, kInput, 2, "Stereo In", kMain, true));
  c.audioBuses.push_back(newInfo(kAudio, kOutput, 2, "Stereo Out", kMain, true));
  return c;
}

// Counts 1, 2 and 4 to 8 have fixed values; other counts from 0 to 63 set that many low bits, so 3
// gives 7 and 9 gives 511.
uint64_t speakerArrangement(int32_t channels) {
  switch (channels) {
    case 1: return 0x80000;
    case 2: return 3;
    case 4: return 51;
    case 5: return 55;
    case 6: return 63;
    case 7: return 1591;
    case 8: return 1599;
    default: break;
  }
  if (channels < 0) return 0;
  // Shifting a 64-bit value by 64 or more is undefined, so these counts return all bits set before
  // the shift is reached.
  if (channels >= 64) return ~uint64_t{0};
  return (uint64_t{1} << channels) - 1;
}

}  // namespace norvan::bus
