// Reference-counted pointers to VST3 interfaces, and the IID of each
// interface type. Every interface starts with the FUnknown slots, so the
// count is managed through those whatever the interface.
#pragma once

#include <cstdint>
#include <utility>

#include "include/vst3/audio_processor.h"
#include "include/vst3/base.h"
#include "include/vst3/component.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/events.h"
#include "include/vst3/factory.h"
#include "include/vst3/stream.h"
#include "include/vst3/view.h"

namespace vst3host {

template <class T>
struct Iid;
#define VST3HOST_IID(T) \
  template <>           \
  struct Iid<T> {       \
    static const char* Get() { return IID_##T; } \
  }
VST3HOST_IID(FUnknown);
VST3HOST_IID(IPluginBase);
VST3HOST_IID(IPluginFactory);
VST3HOST_IID(IPluginFactory2);
VST3HOST_IID(IPluginFactory3);
VST3HOST_IID(IComponent);
VST3HOST_IID(IAudioProcessor);
VST3HOST_IID(IEditController);
VST3HOST_IID(IUnitInfo);
VST3HOST_IID(IMidiMapping);
VST3HOST_IID(IComponentHandler);
VST3HOST_IID(IComponentHandler2);
VST3HOST_IID(IBStream);
VST3HOST_IID(IParameterChanges);
VST3HOST_IID(IParamValueQueue);
VST3HOST_IID(IEventList);
VST3HOST_IID(IPlugView);
VST3HOST_IID(IPlugFrame);
VST3HOST_IID(IPlugViewContentScaleSupport);
VST3HOST_IID(IRunLoop);
VST3HOST_IID(ITimerHandler);
VST3HOST_IID(IEventHandler);
VST3HOST_IID(IHostApplication);
#undef VST3HOST_IID

// FUnknown view of any interface pointer.
inline FUnknown* AsUnknown(void* p) { return static_cast<FUnknown*>(p); }
inline uint32_t AddRefOf(void* p) { return AsUnknown(p)->lpVtbl->addRef(p); }
inline uint32_t ReleaseOf(void* p) { return AsUnknown(p)->lpVtbl->release(p); }

// Owns one reference to an interface T. Copying adds a reference.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  // Takes over a reference the caller already holds.
  static Ptr Adopt(T* p) {
    Ptr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ptr Retain(T* p) {
    if (p != nullptr) AddRefOf(p);
    return Adopt(p);
  }
  Ptr(const Ptr& o) : p_(o.p_) {
    if (p_ != nullptr) AddRefOf(p_);
  }
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ptr() { Reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The method table: p.vt()->method(p.get(), ...).
  const auto* vt() const { return p_->lpVtbl; }

  // Drops the reference; returns the count the object reported (0 when it
  // was the last one or nothing was held).
  uint32_t Reset() {
    T* p = std::exchange(p_, nullptr);
    return p != nullptr ? ReleaseOf(p) : 0;
  }
  // Gives up ownership without releasing.
  T* Detach() { return std::exchange(p_, nullptr); }

  // queryInterface for U; the result code is stored in `result` if given.
  template <class U>
  Ptr<U> Query(tresult* result = nullptr) const {
    void* obj = nullptr;
    tresult r = kNoInterface;
    if (p_ != nullptr) r = AsUnknown(p_)->lpVtbl->queryInterface(p_, Iid<U>::Get(), &obj);
    if (result != nullptr) *result = r;
    if (r != kResultOk) {
      // A conforming object leaves null here; never keep a pointer we were
      // not told we own.
      return Ptr<U>();
    }
    return Ptr<U>::Adopt(static_cast<U*>(obj));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace vst3host
