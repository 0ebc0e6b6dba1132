/* Note and data events delivered with a processing block. */
#ifndef VST3_EVENTS_H
#define VST3_EVENTS_H

#include "include/vst3/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the events that travel with a processing block and the list interface that carries them.
   Each Event has a common header giving its bus, sample offset and type, followed by a union whose
   active member is selected by type. A reader loops from 0 to getEventCount() and copies events
   out with getEvent(); a writer appends with addEvent(). */
static const TUID IID_IEventList = {VST3_IID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44)};

typedef double TQuarterNotes;
typedef uint32_t NoteExpressionTypeID;
typedef double NoteExpressionValue;

struct NoteOnEvent {
  int16_t channel;
  int16_t pitch;   /* 0..127, 60 = middle C */
  float tuning;    /* cents */
  float velocity;  /* 0..1 */
  int32_t length;  /* in samples; 0 if unknown */
  /* Ties later events to this note. With -1, a note-off has to be matched by channel and pitch
     instead. */
  int32_t noteId;  /* -1 if unspecified */
};

/* The order differs from NoteOnEvent: velocity comes before noteId and tuning comes last.
   Positional initializers cannot be shared between the two. */
struct NoteOffEvent {
  int16_t channel;
  int16_t pitch;
  float velocity;
  int32_t noteId;
  float tuning;
};

/* DataEvent.type */
enum { kMidiSysEx = 0 };

struct DataEvent {
  uint32_t size;
  uint32_t type;
  /* Copying an Event copies this pointer and not the bytes, so data needed after the block must be
     duplicated. */
  const uint8_t* bytes;
};

struct PolyPressureEvent {
  int16_t channel;
  int16_t pitch;
  float pressure;
  int32_t noteId;
};

struct NoteExpressionValueEvent {
  NoteExpressionTypeID typeId;
  int32_t noteId;
  NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
  NoteExpressionTypeID typeId;
  int32_t noteId;
  uint32_t textLen;
  const TChar* text;
};

struct ChordEvent {
  int16_t root;
  int16_t bassNote;
  int16_t mask;
  uint16_t textLen;
  const TChar* text;
};

struct ScaleEvent {
  int16_t root;
  int16_t mask;
  uint16_t textLen;
  const TChar* text;
};

/* controlNumber is unsigned because it must hold the pseudo-controllers from 128 up, which an
   int8_t cannot. */
struct LegacyMIDICCOutEvent {
  uint8_t controlNumber;
  int8_t channel;
  int8_t value;
  int8_t value2;
};

/* Event.flags */
enum {
  kIsLive = 1 << 0,
  kUserReserved1 = 1 << 14,
  kUserReserved2 = 1 << 15
};

/* Event.type */
enum {
  kNoteOnEvent = 0,
  kNoteOffEvent = 1,
  kDataEvent = 2,
  kPolyPressureEvent = 3,
  kNoteExpressionValueEvent = 4,
  kNoteExpressionTextEvent = 5,
  kChordEvent = 6,
  kScaleEvent = 7,
  kLegacyMIDICCOutEvent = 65535
};

struct Event {
  int32_t busIndex;
  int32_t sampleOffset;
  TQuarterNotes ppqPosition;
  uint16_t flags;
  uint16_t type;
  /* Read only the member that type names; the others would reinterpret the same bytes. */
  union {
    struct NoteOnEvent noteOn;
    struct NoteOffEvent noteOff;
    struct DataEvent data;
    struct PolyPressureEvent polyPressure;
    struct NoteExpressionValueEvent noteExpressionValue;
    struct NoteExpressionTextEvent noteExpressionText;
    struct ChordEvent chord;
    struct ScaleEvent scale;
    struct LegacyMIDICCOutEvent midiCCOut;
  };
};

struct IEventListVtbl {
  VST3_FUNKNOWN_SLOTS;
  int32_t (*getEventCount)(void* self);
  tresult (*getEvent)(void* self, int32_t index, struct Event* e);
  tresult (*addEvent)(void* self, struct Event* e);
};

struct IEventList {
  const struct IEventListVtbl* lpVtbl;
};

VST3_STATIC_ASSERT(sizeof(struct NoteOnEvent) == 20, "NoteOnEvent");
VST3_STATIC_ASSERT(sizeof(struct NoteOffEvent) == 16, "NoteOffEvent");
VST3_STATIC_ASSERT(sizeof(struct DataEvent) == 16, "DataEvent");
VST3_STATIC_ASSERT(sizeof(struct NoteExpressionTextEvent) == 24, "NoteExpressionTextEvent");
VST3_STATIC_ASSERT(offsetof(struct Event, ppqPosition) == 8, "Event.ppqPosition");
VST3_STATIC_ASSERT(offsetof(struct Event, flags) == 16, "Event.flags");
VST3_STATIC_ASSERT(offsetof(struct Event, type) == 18, "Event.type");
/* type ends at byte 20, and the pointers and doubles inside the union need 8-byte alignment, so it
   starts at 24. Its largest member is 24 bytes, giving 48 in total. */
VST3_STATIC_ASSERT(offsetof(struct Event, noteOn) == 24, "Event union");
VST3_STATIC_ASSERT(sizeof(struct Event) == 48, "Event");
VST3_STATIC_ASSERT(sizeof(struct IEventListVtbl) == 6 * sizeof(void*), "IEventList slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_EVENTS_H */
