/* Byte streams the host hands over for state. */
#ifndef VST3_STREAM_H
#define VST3_STREAM_H

#include "include/vst3/base.h"

#ifdef __cplusplus
extern "C" {
#endif

static const TUID IID_IBStream = {VST3_IID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B)};
static const TUID IID_ISizeableStream = {VST3_IID(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F)};

/* IBStream seek modes */
enum {
  kIBSeekSet = 0, /* from the start */
  kIBSeekCur = 1, /* from the current position */
  kIBSeekEnd = 2  /* from the end */
};

struct IBStreamVtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*read)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead);
  tresult (*write)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten);
  tresult (*seek)(void* self, int64_t pos, int32_t mode, int64_t* result);
  tresult (*tell)(void* self, int64_t* pos);
};

struct IBStream {
  const struct IBStreamVtbl* lpVtbl;
};

struct ISizeableStreamVtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*getStreamSize)(void* self, int64_t* size);
  tresult (*setStreamSize)(void* self, int64_t size);
};

struct ISizeableStream {
  const struct ISizeableStreamVtbl* lpVtbl;
};

VST3_STATIC_ASSERT(sizeof(struct IBStreamVtbl) == 7 * sizeof(void*), "IBStream slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_STREAM_H */
