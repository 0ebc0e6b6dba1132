/* IAudioProcessor and the records of one processing block. */
#ifndef VST3_AUDIO_PROCESSOR_H
#define VST3_AUDIO_PROCESSOR_H

#include "include/vst3/base.h"
#include "include/vst3/component.h"
#include "include/vst3/events.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out in C the method tables and records through which a host drives audio processing and
   exchanges automation with a plug-in. The host describes the format in a ProcessSetup, switches
   processing on, then passes one ProcessData per block to process(). Bus buffers, parameter-change
   queues, event lists and the timing context hang from that record by pointer. Host and plug-in
   are separate binaries that share these structs in memory, so field order, widths and slot order
   are the contract, and the static assertions at the end pin much of it. */
static const TUID IID_IAudioProcessor = {VST3_IID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D)};
static const TUID IID_IParameterChanges = {VST3_IID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D)};
static const TUID IID_IParamValueQueue = {VST3_IID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA)};

typedef uint32_t ParamID;
typedef double ParamValue;
typedef float Sample32;
typedef double Sample64;
typedef double SampleRate;
typedef int64_t TSamples;
typedef uint64_t SpeakerArrangement;
typedef uint64_t Speaker;

/* ProcessSetup.symbolicSampleSize / ProcessData.symbolicSampleSize */
enum { kSample32 = 0, kSample64 = 1 };

/* ProcessSetup.processMode / ProcessData.processMode */
enum { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

/* getTailSamples */
static const uint32_t kNoTail = 0u;
/* The largest uint32_t, so arithmetic on it wraps: 0xFFFFFFFF + 512 gives 511. Compare with this
   constant before adding a tail to a sample count. */
static const uint32_t kInfiniteTail = 0xFFFFFFFFu;

/* A parameter ID that names no parameter. */
static const ParamID kNoParamId = 0xFFFFFFFFu;

/* Speakers: one bit each in a SpeakerArrangement. Typed constants rather
 * than macros, so they never collide with names in C++ namespaces. */
static const Speaker kSpeakerL = (Speaker)1 << 0;
static const Speaker kSpeakerR = (Speaker)1 << 1;
static const Speaker kSpeakerC = (Speaker)1 << 2;
static const Speaker kSpeakerLfe = (Speaker)1 << 3;
static const Speaker kSpeakerLs = (Speaker)1 << 4;
static const Speaker kSpeakerRs = (Speaker)1 << 5;
static const Speaker kSpeakerLc = (Speaker)1 << 6;
static const Speaker kSpeakerRc = (Speaker)1 << 7;
static const Speaker kSpeakerS = (Speaker)1 << 8;
static const Speaker kSpeakerCs = (Speaker)1 << 8; /* same as kSpeakerS */
static const Speaker kSpeakerSl = (Speaker)1 << 9;
static const Speaker kSpeakerSr = (Speaker)1 << 10;
static const Speaker kSpeakerTc = (Speaker)1 << 11;
static const Speaker kSpeakerTfl = (Speaker)1 << 12;
static const Speaker kSpeakerTfc = (Speaker)1 << 13;
static const Speaker kSpeakerTfr = (Speaker)1 << 14;
static const Speaker kSpeakerTrl = (Speaker)1 << 15;
static const Speaker kSpeakerTrc = (Speaker)1 << 16;
static const Speaker kSpeakerTrr = (Speaker)1 << 17;
static const Speaker kSpeakerLfe2 = (Speaker)1 << 18;
static const Speaker kSpeakerM = (Speaker)1 << 19;

/* Speaker arrangements. */
static const SpeakerArrangement kSpeakerArrEmpty = 0;
/* Mono is bit 19 (1 << 19 = 0x80000), which is kSpeakerM. A test for kSpeakerC finds nothing in
   it. */
static const SpeakerArrangement kSpeakerArrMono = 0x80000;        /* M */
static const SpeakerArrangement kSpeakerArrStereo = 0x3;          /* L R */
static const SpeakerArrangement kSpeakerArrStereoSurround = 0x30; /* Ls Rs */
static const SpeakerArrangement kSpeakerArr30Cine = 0x7;          /* L R C */
static const SpeakerArrangement kSpeakerArr40Music = 0x33;        /* L R Ls Rs */
/* The number of set bits is the channel count: 0x3F has bits 0 to 5 set, so six channels, ordered
   from the lowest bit up. */
static const SpeakerArrangement kSpeakerArr51 = 0x3F;             /* L R C Lfe Ls Rs */

/* ProcessContext.state */
enum {
  /* The bits up to kRecording describe the transport. The Valid bits say whether the matching
     ProcessContext fields may be read, so test kTempoValid, for example, before using tempo. */
  kPlaying = 1 << 1,
  kCycleActive = 1 << 2,
  kRecording = 1 << 3,
  kSystemTimeValid = 1 << 8,
  kProjectTimeMusicValid = 1 << 9,
  kTempoValid = 1 << 10,
  kBarPositionValid = 1 << 11,
  kCycleValid = 1 << 12,
  kTimeSigValid = 1 << 13,
  kSmpteValid = 1 << 14,
  kClockValid = 1 << 15,
  kContTimeValid = 1 << 17,
  kChordValid = 1 << 18
};

/* FrameRate.flags */
enum { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };

struct FrameRate {
  uint32_t framesPerSecond;
  uint32_t flags;
};

struct Chord {
  uint8_t keyNote;
  uint8_t rootNote;
  int16_t chordMask;
};

/* Fields whose Valid bit is clear in state may hold leftovers, so they must not be used.
   sampleRate and projectTimeSamples have no such bit. TQuarterNotes comes from events.h, which
   must therefore be included first. */
struct ProcessContext {
  uint32_t state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64_t systemTime;            /* nanoseconds */
  TSamples continousTimeSamples; /* sic: the interface's own spelling */
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo; /* beats per minute */
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  struct Chord chord;
  int32_t smpteOffsetSubframes;
  struct FrameRate frameRate;
  int32_t samplesToNextClock;
};

/* Handed over through setupProcessing() while the component is inactive. maxSamplesPerBlock is an
   upper bound for ProcessData.numSamples, so buffers can be sized here instead of during
   process(). */
struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32_t numChannels;
  /* Build masks with a 64-bit one, as in (uint64_t)1 << n, because a plain int shift is undefined
     from n = 32 up. Channels 0 and 1 both silent gives 0x3. */
  uint64_t silenceFlags; /* bit n: channel n is silent */
  /* Both members occupy the same pointer, and nothing in this record tells which is meant.
     ProcessData.symbolicSampleSize decides: kSample32 selects channelBuffers32, kSample64 selects
     channelBuffers64. */
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

/* Holds one parameter's changes within a block, as points ordered by sample offset. Values between
   points lie on a straight line: with 0.0 at offset 0 and 1.0 at offset 64, offset 32 reads 0.5. */
struct IParamValueQueueVtbl {
  VST3_FUNKNOWN_SLOTS;
  ParamID (*getParameterId)(void* self);
  int32_t (*getPointCount)(void* self);
  tresult (*getPoint)(void* self, int32_t index, int32_t* sampleOffset, ParamValue* value);
  tresult (*addPoint)(void* self, int32_t sampleOffset, ParamValue value, int32_t* index);
};

struct IParamValueQueue {
  const struct IParamValueQueueVtbl* lpVtbl;
};

struct IParameterChangesVtbl {
  VST3_FUNKNOWN_SLOTS;
  int32_t (*getParameterCount)(void* self);
  struct IParamValueQueue* (*getParameterData)(void* self, int32_t index);
  /* The id is passed by address, unlike the ParamID arguments taken by value elsewhere. The
     position of the queue comes back through index. */
  struct IParamValueQueue* (*addParameterData)(void* self, const ParamID* id, int32_t* index);
};

struct IParameterChanges {
  const struct IParameterChangesVtbl* lpVtbl;
};

/* A sample is reached as inputs[bus].channelBuffers32[channel][sample]. numSamples may be 0 when a
   host only delivers parameter changes, so queues still need reading then. Check the optional
   pointers, processContext among them, for null before use. */
struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  struct AudioBusBuffers* inputs;
  struct AudioBusBuffers* outputs;
  struct IParameterChanges* inputParameterChanges;
  struct IParameterChanges* outputParameterChanges;
  struct IEventList* inputEvents;
  struct IEventList* outputEvents;
  struct ProcessContext* processContext;
};

struct IAudioProcessorVtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*setBusArrangements)(void* self, SpeakerArrangement* inputs, int32_t numIns,
                                SpeakerArrangement* outputs, int32_t numOuts);
  tresult (*getBusArrangement)(void* self, BusDirection dir, int32_t index, SpeakerArrangement* arr);
  /* The yes answer, kResultTrue, is 0. Compare with it explicitly, since a bare truth test would
     take kResultFalse (1) for a yes. */
  tresult (*canProcessSampleSize)(void* self, int32_t symbolicSampleSize);
  uint32_t (*getLatencySamples)(void* self);
  tresult (*setupProcessing)(void* self, struct ProcessSetup* setup);
  /* Comes after setupProcessing() and IComponent's setActive(1), and before the first process()
     call; stopping runs in the reverse order. */
  tresult (*setProcessing)(void* self, TBool state);
  tresult (*process)(void* self, struct ProcessData* data);
  uint32_t (*getTailSamples)(void* self);
};

struct IAudioProcessor {
  const struct IAudioProcessorVtbl* lpVtbl;
};

VST3_STATIC_ASSERT(sizeof(struct ProcessSetup) == 24, "ProcessSetup");
/* Three int32_t fields end at byte 12, and the double needs 8-byte alignment, so 4 bytes of
   padding put it at 16. */
VST3_STATIC_ASSERT(offsetof(struct ProcessSetup, sampleRate) == 16, "ProcessSetup.sampleRate");
VST3_STATIC_ASSERT(sizeof(struct AudioBusBuffers) == 24, "AudioBusBuffers");
VST3_STATIC_ASSERT(offsetof(struct AudioBusBuffers, silenceFlags) == 8, "AudioBusBuffers.silenceFlags");
VST3_STATIC_ASSERT(offsetof(struct AudioBusBuffers, channelBuffers32) == 16, "AudioBusBuffers.channelBuffers32");
VST3_STATIC_ASSERT(sizeof(struct ProcessData) == 80, "ProcessData");
VST3_STATIC_ASSERT(offsetof(struct ProcessData, inputs) == 24, "ProcessData.inputs");
VST3_STATIC_ASSERT(offsetof(struct ProcessData, processContext) == 72, "ProcessData.processContext");
VST3_STATIC_ASSERT(offsetof(struct ProcessContext, sampleRate) == 8, "ProcessContext.sampleRate");
VST3_STATIC_ASSERT(offsetof(struct ProcessContext, tempo) == 72, "ProcessContext.tempo");
VST3_STATIC_ASSERT(offsetof(struct ProcessContext, chord) == 88, "ProcessContext.chord");
VST3_STATIC_ASSERT(offsetof(struct ProcessContext, frameRate) == 96, "ProcessContext.frameRate");
VST3_STATIC_ASSERT(offsetof(struct ProcessContext, samplesToNextClock) == 104, "ProcessContext.samplesToNextClock");
/* The last field ends at 104 + 4 = 108, and the 8-byte alignment of the struct rounds that up to
   112. */
VST3_STATIC_ASSERT(sizeof(struct ProcessContext) == 112, "ProcessContext");
/* Three FUnknown slots plus eight of its own make 11. The count catches an added or dropped slot
   but not two swapped ones, so the order needs checking by eye. */
VST3_STATIC_ASSERT(sizeof(struct IAudioProcessorVtbl) == 11 * sizeof(void*), "IAudioProcessor slots");
VST3_STATIC_ASSERT(sizeof(struct IParamValueQueueVtbl) == 7 * sizeof(void*), "IParamValueQueue slots");
VST3_STATIC_ASSERT(sizeof(struct IParameterChangesVtbl) == 6 * sizeof(void*), "IParameterChanges slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_AUDIO_PROCESSOR_H */
