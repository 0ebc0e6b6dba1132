// The process context: what a processor's ProcessAudio sees of one block or
// chunk of a block. setupProcessing builds a new one and publishes it whole;
// the audio thread then reuses it block after block without allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"

namespace norvan::midi {
class EventBuffer;  // input and output note queues, built with note events
}

namespace norvan::process {

using Channel = std::span<float>;

struct ParameterChange {
  uint32_t ParamID = 0;
  double Value = 0;  // normalized
  int32_t SampleOffset = 0;
};

// Copied from the host's ProcessContext; a field whose validity bit is clear stays 0.
struct TransportInfo {
  bool IsPlaying = false;
  bool IsRecording = false;
  bool IsCycling = false;
  double Tempo = 0;
  int32_t TimeSigNumerator = 0;
  int32_t TimeSigDenominator = 0;
  double ProjectTimeMusic = 0;
  double BarPositionMusic = 0;
  double CycleStartMusic = 0;
  double CycleEndMusic = 0;
  int64_t ProjectTimeSamples = 0;
  int64_t ContinuousTimeSamples = 0;
  int32_t SamplesToNextClock = 0;
  bool HasTempo = false;
  bool HasTimeSignature = false;
  bool HasMusicalTime = false;
  bool HasBarPosition = false;
  bool HasCycle = false;
  bool HasContinuousTime = false;

  // 60 / Tempo × sampleRate with a valid positive tempo, else 0.
  [[nodiscard]] double GetSamplesPerBeat(double sampleRate) const {
    return HasTempo && Tempo > 0 ? 60.0 / Tempo * sampleRate : 0.0;
  }
};

struct BusBuffers {
  std::vector<Channel> Channels;           // this bus's mapped channels
  const bus::Info* BusInfo = nullptr;      // snapshot owned by the MultiBusContext
};

struct Context;

struct MultiBusContext {
  Context* Ctx = nullptr;                  // back-pointer
  std::vector<BusBuffers> InputBuses;      // one per audio input bus, in bus order
  std::vector<BusBuffers> OutputBuses;
  bus::Configuration* BusConfig = nullptr;
  // Snapshots the BusBuffers point to; sized once, never reallocated.
  std::vector<bus::Info> inputInfos;
  std::vector<bus::Info> outputInfos;
};

struct Context {
  std::vector<Channel> Input;   // all mapped input channels, bus after bus
  std::vector<Channel> Output;  // the processor writes here
  double SampleRate = 0;
  std::unique_ptr<MultiBusContext> Buses;  // null until the first setupProcessing

  int32_t numSamples = 0;
  bool hasNumSamples = false;

  std::vector<float> workBuffer;  // maxBlockSize samples of scratch each
  std::vector<float> tempBuffer;
  std::vector<float> sampleIn;    // empty, room for 32
  std::vector<float> sampleOut;

  param::Registry* params = nullptr;

  std::vector<ParameterChange> paramChanges;  // fixed length: the block's automation storage
  int32_t changeCount = 0;
  // 64-bit: a host may send more points in one block than 32 bits count.
  int64_t coalescedCount = 0;
  int64_t droppedCount = 0;

  std::unique_ptr<TransportInfo> Transport;
  // Built with the note-event queues; stays null until they exist.
  std::shared_ptr<midi::EventBuffer> eventBuffer;

  // numSamples when set; else the first input channel's length if non-empty,
  // else the first output channel's, else 0.
  [[nodiscard]] int32_t NumSamples() const;
  void SetNumSamples(int32_t n);  // stores max(n, 0)

  [[nodiscard]] std::span<const ParameterChange> GetParameterChanges() const {
    return {paramChanges.data(), static_cast<size_t>(changeCount)};
  }
  [[nodiscard]] bool HasParameterChanges() const { return changeCount > 0; }
  void ResetParameterChanges() { changeCount = coalescedCount = droppedCount = 0; }
};

// A context for `maxBlockSize` samples of scratch (0 when negative) and
// `changeCapacity` automation entries, with an empty transport and no bus views.
std::unique_ptr<Context> NewContext(int32_t maxBlockSize, int32_t changeCapacity, param::Registry* params);

// Attaches per-bus views for `config`: one BusBuffers per audio bus and
// direction, in bus order, each pointing to a GetBusInfo snapshot. Input and
// Output get room for the total channel counts, so mapping a block never
// allocates.
void NewMultiBusContext(Context& ctx, bus::Configuration* config);

// The automation storage length after setupProcessing: the block size
// clamped to 128 … 16384.
int32_t ChangeCapacityFor(int32_t maxBlockSize);

}  // namespace norvan::process
