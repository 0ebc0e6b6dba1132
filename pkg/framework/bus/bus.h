// Bus model: the audio and event buses a processor declares, their live
// activity flags and the speaker arrangement derived from a channel count.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/base/error.h"

namespace norvan::bus {

inline constexpr int32_t kAudio = 0;
inline constexpr int32_t kEvent = 1;
inline constexpr int32_t kInput = 0;
inline constexpr int32_t kOutput = 1;
inline constexpr int32_t kMain = 0;
inline constexpr int32_t kAux = 1;
inline constexpr uint32_t kDefaultActive = 1;

// "bus not found"
const Error& ErrBusNotFound();

struct Info {
  int32_t MediaType = kAudio;
  int32_t Direction = kInput;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = kMain;
  bool IsActive = false;
  bool defaultActive = false;
  // Shared by the configuration and every snapshot of the bus, so a host's
  // activateBus is seen by views taken before it.
  std::shared_ptr<std::atomic<bool>> active;

  [[nodiscard]] bool Active() const { return active ? active->load(std::memory_order_acquire) : IsActive; }
  [[nodiscard]] bool DefaultActive() const { return active ? defaultActive : IsActive; }
};

Info newInfo(int32_t mediaType, int32_t direction, int32_t channelCount, std::string name, int32_t busType,
             bool active);

struct Configuration {
  std::vector<Info> audioBuses;
  std::vector<Info> eventBuses;

  // The list of that media type, or null for an unknown type.
  [[nodiscard]] const std::vector<Info>* busesFor(int32_t mediaType) const;
  [[nodiscard]] const Info* findBus(int32_t mediaType, int32_t direction, int32_t index) const;
  [[nodiscard]] int32_t GetBusCount(int32_t mediaType, int32_t direction) const;
  // A copy whose IsActive holds the live activity.
  [[nodiscard]] std::optional<Info> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) const;
  Result<> SetBusActive(int32_t mediaType, int32_t direction, int32_t index, bool active);
};

// One stereo main input "Stereo In" and one stereo main output "Stereo Out".
Configuration Stereo();

// The VST3 speaker arrangement for an audio bus with `channels` channels.
uint64_t speakerArrangement(int32_t channels);

}  // namespace norvan::bus
