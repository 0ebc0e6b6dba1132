// Host-side VST3 objects that a test or the CLI hands to a plug-in: the host
// context, component handler, parameter changes, event lists, streams (a
// well-behaved one and misbehaving ones), and a plug frame with a run loop.
//
// Each object is reference counted like a real host's: the creator holds one
// reference through Ref<>, the plug-in adds and drops its own. The C face of
// an object (the interface pointer handed over) is a small record holding
// the method table and a pointer back to the object, so one object can
// answer several interfaces.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/vst3-host/ptr.h"

namespace vst3host {

// Number of host objects of this process not yet freed; a plug-in that
// keeps a reference it should have dropped shows up here.
int64_t HostObjectsAlive();

class RefCounted {
 public:
  RefCounted();
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release();
  uint32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

 protected:
  virtual ~RefCounted();

 private:
  std::atomic<uint32_t> refs_{1};
};

// Owner of one reference to a host object.
template <class T>
class Ref {
 public:
  Ref() = default;
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Reset(); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> MakeRef(A&&... args) {
  return Ref<T>::Adopt(new T(std::forward<A>(args)...));
}

// The C face of a host object: method table first, as the interface
// requires, then the owner.
template <class Iface, class Owner>
struct Face {
  decltype(Iface::lpVtbl) lpVtbl;
  Owner* owner;
  Iface* get() { return reinterpret_cast<Iface*>(this); }
};

// The context passed to initialize(): answers FUnknown and
// IHostApplication.
class HostApplication : public RefCounted {
 public:
  explicit HostApplication(std::string name = "Norvan Test Host");
  FUnknown* AsUnknown() { return reinterpret_cast<FUnknown*>(face_.get()); }
  IHostApplication* AsHostApplication() { return face_.get(); }
  const std::string& Name() const { return name_; }

 private:
  static tresult QueryInterface(void* self, const TUID iid, void** obj);
  static uint32_t AddRefThunk(void* self);
  static uint32_t ReleaseThunk(void* self);
  static tresult GetName(void* self, String128 name);
  static tresult CreateInstance(void* self, TUID cid, TUID iid, void** obj);
  static const IHostApplicationVtbl kVtbl;

  Face<IHostApplication, HostApplication> face_;
  std::string name_;
};

// Records every call a plug-in makes on its component handler.
class ComponentHandler : public RefCounted {
 public:
  enum class Kind { BeginEdit, PerformEdit, EndEdit, RestartComponent, SetDirty, RequestOpenEditor, StartGroupEdit, FinishGroupEdit };
  struct Call {
    Kind kind;
    ParamID id = 0;
    double value = 0;
    int32_t flags = 0;  // restartComponent flags, or setDirty's state
  };
  struct Options {
    bool offerHandler2 = true;  // answer IComponentHandler2
    tresult result = kResultOk; // what every recorded call returns
  };
  ComponentHandler() : ComponentHandler(Options{}) {}
  explicit ComponentHandler(Options options);

  IComponentHandler* AsHandler() { return handler_.get(); }
  std::vector<Call> Calls() const;
  void ClearCalls();
  // How many calls of `kind` were recorded, and the latest of them.
  int Count(Kind kind) const;
  std::optional<Call> Last(Kind kind) const;
  // Called after each call is recorded, on the plug-in's thread and outside
  // the handler's lock: a host reacting to an edit (applying it, or closing
  // the editor from inside the editor's own call).
  void OnCall(std::function<void(const Call&)> react);

 private:
  static ComponentHandler* From(void* self) { return static_cast<Face<IComponentHandler, ComponentHandler>*>(self)->owner; }
  static tresult QueryInterface(void* self, const TUID iid, void** obj);
  static uint32_t AddRefThunk(void* self);
  static uint32_t ReleaseThunk(void* self);
  static tresult BeginEdit(void* self, ParamID id);
  static tresult PerformEdit(void* self, ParamID id, ParamValue value);
  static tresult EndEdit(void* self, ParamID id);
  static tresult RestartComponent(void* self, int32_t flags);
  static tresult SetDirty(void* self, TBool state);
  static tresult RequestOpenEditor(void* self, FIDString name);
  static tresult StartGroupEdit(void* self);
  static tresult FinishGroupEdit(void* self);
  static const IComponentHandlerVtbl kVtbl;
  static const IComponentHandler2Vtbl kVtbl2;
  tresult Record(Call c);

  Face<IComponentHandler, ComponentHandler> handler_;
  Face<IComponentHandler2, ComponentHandler> handler2_;
  Options options_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::function<void(const Call&)> react_;
};

// One parameter's automation points in a block.
class ParamValueQueue : public RefCounted {
 public:
  struct Point {
    int32_t sampleOffset;
    ParamValue value;
  };
  explicit ParamValueQueue(ParamID id);
  IParamValueQueue* AsQueue() { return face_.get(); }
  ParamID Id() const { return id_; }
  void Add(int32_t sampleOffset, ParamValue value) { points_.push_back({sampleOffset, value}); }
  const std::vector<Point>& Points() const { return points_; }
  // Makes getPoint fail for this index (a host that reports a point it then
  // cannot deliver).
  void FailPoint(int32_t index) { failIndex_ = index; }
  // Reports `count` points, those past the stored ones repeating the last
  // stored point, without storing them (a host flooding a block).
  void RepeatLastPointTo(int32_t count) { repeatTo_ = count; }

 private:
  static ParamValueQueue* From(void* self) { return static_cast<Face<IParamValueQueue, ParamValueQueue>*>(self)->owner; }
  static tresult QueryInterface(void* self, const TUID iid, void** obj);
  static uint32_t AddRefThunk(void* self);
  static uint32_t ReleaseThunk(void* self);
  static ParamID GetParameterId(void* self);
  static int32_t GetPointCount(void* self);
  static tresult GetPoint(void* self, int32_t index, int32_t* sampleOffset, ParamValue* value);
  static tresult AddPoint(void* self, int32_t sampleOffset, ParamValue value, int32_t* index);
  static const IParamValueQueueVtbl kVtbl;

  Face<IParamValueQueue, ParamValueQueue> face_;
  ParamID id_;
  std::vector<Point> points_;
  int32_t failIndex_ = -1;
  int32_t repeatTo_ = 0;
};

// The block's parameter changes: one queue per parameter, in the order they
// were added. Used both as input (filled by the test) and as output (filled
// by the plug-in through addParameterData/addPoint).
class ParameterChanges : public RefCounted {
 public:
  ParameterChanges();
  IParameterChanges* AsChanges() { return face_.get(); }
  // The queue for `id`, created at the end if new.
  ParamValueQueue& Queue(ParamID id);
  // A new queue for `id` at the end, even when one exists (a host that sends
  // one parameter in two queues).
  ParamValueQueue& AddQueue(ParamID id);
  void Add(ParamID id, int32_t sampleOffset, ParamValue value) { Queue(id).Add(sampleOffset, value); }
  // Appends a queue slot that reads as null (a host bug the plug-in must
  // survive).
  void AddNullQueue() { queues_.emplace_back(); }
  int32_t Count() const { return static_cast<int32_t>(queues_.size()); }
  const std::vector<Ref<ParamValueQueue>>& Queues() const { return queues_; }
  void Clear() { queues_.clear(); }

 private:
  static ParameterChanges* From(void* self) { return static_cast<Face<IParameterChanges, ParameterChanges>*>(self)->owner; }
  static tresult QueryInterface(void* self, const TUID iid, void** obj);
  static uint32_t AddRefThunk(void* self);
  static uint32_t ReleaseThunk(void* self);
  static int32_t GetParameterCount(void* self);
  static IParamValueQueue* GetParameterData(void* self, int32_t index);
  static IParamValueQueue* AddParameterData(void* self, const ParamID* id, int32_t* index);
  static const IParameterChangesVtbl kVtbl;

  Face<IParameterChanges, ParameterChanges> face_;
  std::vector<Ref<ParamValueQueue>> queues_;
};

// A list of events for one block. `capacity` bounds addEvent (a host's
// fixed-size output list); negative means unbounded.
class EventList : public RefCounted {
 public:
  explicit EventList(int32_t capacity = -1);
  IEventList* AsList() { return face_.get(); }
  void Add(const Event& e) { events_.push_back(e); }
  const std::vector<Event>& Events() const { return events_; }
  void Clear() { events_.clear(); }
  static Event NoteOn(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity, int32_t noteId = -1);
  static Event NoteOff(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity, int32_t noteId = -1);

 private:
  static EventList* From(void* self) { return static_cast<Face<IEventList, EventList>*>(self)->owner; }
  static tresult QueryInterface(void* self, const TUID iid, void** obj);
  static uint32_t AddRefThunk(void* self);
  static uint32_t ReleaseThunk(void* self);
  static int32_t GetEventCount(void* self);
  static tresult GetEvent(void* self, int32_t index, Event* e);
  static tresult AddEvent(void* self, Event* e);
  static const IEventListVtbl kVtbl;

  Face<IEventList, EventList> face_;
  int32_t capacity_;
  std::vector<Event> events_;
};

// An IBStream over bytes in memory, with switches for the ways host streams
// misbehave.
class MemoryStream : public RefCounted {
 public:
  struct Options {
    bool seekable = true;        // seek works; otherwise kNotImplemented
    bool tellable = true;        // tell works; otherwise kNotImplemented
    int32_t shortWriteBy = 0;    // write reports this many bytes fewer than asked (and stores only those)
    int64_t claimedSize = -1;    // when >= 0, seek from the end uses this size instead of the real one
    tresult readResult = kResultOk;   // forced result of read (nothing is read when not kResultOk)
    tresult writeResult = kResultOk;  // forced result of write (nothing is written when not kResultOk)
    int32_t readCap = INT32_MAX;  // the most one read delivers (a host that reads short)
    int32_t reportRead = 0;      // non-zero: read reports this count, whatever it delivered
    int32_t reportWrite = -1;    // >= 0: write stores at most this many bytes and reports this count
    int seekFailAfter = -1;      // >= 0: seeks that still succeed before every later one fails
    int64_t generatedSize = -1;  // >= 0: reads see this many generated bytes (byte i is i & 0xFF), however large
    // A malformed stream object, fixed at construction: no method table at
    // all, or a table whose listed methods are null.
    bool noMethodTable = false;
    uint32_t missingMethods = 0;  // bits: kMissingRead, kMissingWrite, kMissingSeek, kMissingTell
  };
  static constexpr uint32_t kMissingRead = 1, kMissingWrite = 2, kMissingSeek = 4, kMissingTell = 8;
  MemoryStream() : MemoryStream(Options{}) {}
  explicit MemoryStream(Options options, std::vector<uint8_t> bytes = {});

  static Ref<MemoryStream> New(std::vector<uint8_t> bytes = {}) { return MakeRef<MemoryStream>(Options{}, std::move(bytes)); }
  static Ref<MemoryStream> NonSeekable(std::vector<uint8_t> bytes = {});
  static Ref<MemoryStream> ShortWrite(int32_t by);
  static Ref<MemoryStream> HugeLength(int64_t claimedSize, std::vector<uint8_t> bytes = {});
  // A stream of `size` generated bytes (byte i is i & 0xFF) that needs no
  // memory for them.
  static Ref<MemoryStream> Generated(int64_t size);

  IBStream* AsStream() { return face_.get(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int64_t Position() const { return pos_; }
  void SetPosition(int64_t pos) { pos_ = pos; }
  // Holding `bytes` (none by default) from position 0 again, with no calls
  // recorded, keeping the storage: a stream reused call after call.
  void Reset(std::span<const uint8_t> bytes = {}) {
    bytes_.assign(bytes.begin(), bytes.end());
    pos_ = 0;
    readRequests_.clear();
    reportedReads_.clear();
    writeRequests_.clear();
  }
  // Byte counts asked for by each read and write call, in order, and the
  // counts each successful read reported.
  const std::vector<int32_t>& ReadRequests() const { return readRequests_; }
  const std::vector<int32_t>& ReportedReads() const { return reportedReads_; }
  const std::vector<int32_t>& WriteRequests() const { return writeRequests_; }
  Options& Behaviour() { return options_; }

 private:
  static MemoryStream* From(void* self) { return static_cast<Face<IBStream, MemoryStream>*>(self)->owner; }
  static tresult QueryInterface(void* self, const TUID iid, void** obj);
  static uint32_t AddRefThunk(void* self);
  static uint32_t ReleaseThunk(void* self);
  static tresult Read(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead);
  static tresult Write(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten);
  static tresult Seek(void* self, int64_t pos, int32_t mode, int64_t* result);
  static tresult Tell(void* self, int64_t* pos);
  static const IBStreamVtbl kVtbl;

  IBStreamVtbl vtbl_;  // kVtbl less the methods the options leave out
  Face<IBStream, MemoryStream> face_;
  Options options_;
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
  std::vector<int32_t> readRequests_;
  std::vector<int32_t> reportedReads_;
  std::vector<int32_t> writeRequests_;
};

// The host window around a plug-in view: IPlugFrame, and IRunLoop for the
// view's timers and file descriptors. A test either fires timers itself
// (FireTimers, FireFd: deterministic ticks) or lets Run() serve them in real
// time over poll(), as a host's UI loop does.
class PlugFrame : public RefCounted {
 public:
  struct Options {
    bool offerRunLoop = true;
    tresult resizeResult = kResultOk;
    tresult registerTimerResult = kResultOk;
  };
  struct Resize {
    IPlugView* view;
    ViewRect rect;
  };
  struct Timer {
    ITimerHandler* handler;  // one reference held while registered
    TimerInterval milliseconds;
    std::chrono::steady_clock::time_point due;  // next tick under Run()
  };
  PlugFrame() : PlugFrame(Options{}) {}
  explicit PlugFrame(Options options);
  ~PlugFrame() override;

  IPlugFrame* AsFrame() { return frame_.get(); }
  IRunLoop* AsRunLoop() { return loop_.get(); }
  // A host that acts on resizeView (resizes its window, answers with
  // onSize): its result replaces Options::resizeResult. Recorded first.
  void OnResize(std::function<tresult(IPlugView*, const ViewRect&)> resize) { onResize_ = std::move(resize); }
  const std::vector<Resize>& Resizes() const { return resizes_; }
  const std::vector<Timer>& Timers() const { return timers_; }
  size_t EventHandlerCount() const { return fdHandlers_.size(); }
  // Calls onTimer on every registered timer once; a timer unregistered by
  // an earlier tick in the same round is skipped. Returns the ticks made.
  int FireTimers();
  // Calls onFDIsSet on every handler registered for `fd`.
  int FireFd(FileDescriptor fd);
  // Serves timers at their intervals and readable file descriptors until
  // `limit` has passed or `done` (asked after each dispatch) returns true.
  // Returns whether `done` ended it.
  bool Run(std::chrono::milliseconds limit, const std::function<bool()>& done = {});
  // unregisterTimer calls that found their timer.
  int TimersUnregistered() const { return unregistered_; }

 private:
  static PlugFrame* FromFrame(void* self) { return static_cast<Face<IPlugFrame, PlugFrame>*>(self)->owner; }
  static PlugFrame* FromLoop(void* self) { return static_cast<Face<IRunLoop, PlugFrame>*>(self)->owner; }
  static tresult QueryInterface(void* self, const TUID iid, void** obj);
  static tresult LoopQueryInterface(void* self, const TUID iid, void** obj);
  static uint32_t AddRefThunk(void* self);
  static uint32_t ReleaseThunk(void* self);
  static uint32_t LoopAddRef(void* self);
  static uint32_t LoopRelease(void* self);
  static tresult ResizeView(void* self, IPlugView* view, ViewRect* newSize);
  static tresult RegisterEventHandler(void* self, IEventHandler* handler, FileDescriptor fd);
  static tresult UnregisterEventHandler(void* self, IEventHandler* handler);
  static tresult RegisterTimer(void* self, ITimerHandler* handler, TimerInterval ms);
  static tresult UnregisterTimer(void* self, ITimerHandler* handler);
  tresult Query(const TUID iid, void** obj);
  static const IPlugFrameVtbl kFrameVtbl;
  static const IRunLoopVtbl kLoopVtbl;

  Face<IPlugFrame, PlugFrame> frame_;
  Face<IRunLoop, PlugFrame> loop_;
  Options options_;
  std::vector<Resize> resizes_;
  std::function<tresult(IPlugView*, const ViewRect&)> onResize_;
  std::vector<Timer> timers_;
  std::vector<std::pair<IEventHandler*, FileDescriptor>> fdHandlers_;
  int unregistered_ = 0;
};

}  // namespace vst3host
