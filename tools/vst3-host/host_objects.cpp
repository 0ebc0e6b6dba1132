/*
 * Implements the host-side objects that a VST3 plug-in calls through C tables of function
 * pointers. An object embeds a face for each interface, holding a table pointer and a pointer to
 * the owner; the static functions in the table turn the self they receive back into that owner,
 * whose one reference count serves all its faces. Several objects record what they are asked, and
 * options bend their answers, so a caller can see how a plug-in copes with short, failing or
 * absent methods. PlugFrame is also the run loop: views register timers and descriptors, and Run
 * serves them on the calling thread.
 */
#include "tools/vst3-host/host_objects.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "tools/vst3-host/text.h"

namespace vst3host {

namespace {

// Counts the RefCounted objects of all kinds. If it stays above its earlier value once everything
// should be gone, some reference was not returned.
std::atomic<int64_t> g_alive{0};

// queryInterface for an object with a single interface besides FUnknown.
template <class Iface, class Owner>
tresult QuerySingle(void* self, const TUID iid, void** obj) {
  // Without obj there is nowhere to store even a null result, so this test comes before any write
  // to it.
  if (obj == nullptr || iid == nullptr) return kInvalidArgument;
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, Iid<Iface>::Get())) {
    // The cast is unchecked: self must be the address of the face itself. The reference added here
    // belongs to the caller, who has to release it.
    static_cast<Face<Iface, Owner>*>(self)->owner->AddRef();
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

template <class Iface, class Owner>
uint32_t AddRefSingle(void* self) {
  return static_cast<Face<Iface, Owner>*>(self)->owner->AddRef();
}

template <class Iface, class Owner>
uint32_t ReleaseSingle(void* self) {
  // This may delete the owner together with the face inside it, so self must not be used
  // afterwards.
  return static_cast<Face<Iface, Owner>*>(self)->owner->Release();
}

}  // namespace

int64_t HostObjectsAlive() { return g_alive.load(); }

RefCounted::RefCounted() { g_alive.fetch_add(1); }
RefCounted::~RefCounted() { g_alive.fetch_sub(1); }

uint32_t RefCounted::Release() {
  // fetch_sub returns the count before the decrement, hence the - 1: with two holders the first
  // release gives 1, the second 0. The acquire-release order makes other threads' writes to the
  // object visible to the one that deletes it.
  uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  // n is a local copy, as members are gone once the object has been deleted.
  return n;
}

// ---- HostApplication

const IHostApplicationVtbl HostApplication::kVtbl = {
    &HostApplication::QueryInterface, &HostApplication::AddRefThunk, &HostApplication::ReleaseThunk,
    &HostApplication::GetName, &HostApplication::CreateInstance,
};

// The face stores this, so the object has to stay at one address for its whole life.
HostApplication::HostApplication(std::string name) : face_{&kVtbl, this}, name_(std::move(name)) {}

tresult HostApplication::QueryInterface(void* self, const TUID iid, void** obj) {
  return QuerySingle<IHostApplication, HostApplication>(self, iid, obj);
}
uint32_t HostApplication::AddRefThunk(void* self) { return AddRefSingle<IHostApplication, HostApplication>(self); }
uint32_t HostApplication::ReleaseThunk(void* self) { return ReleaseSingle<IHostApplication, HostApplication>(self); }

tresult HostApplication::GetName(void* self, String128 name) {
  if (name == nullptr) return kInvalidArgument;
  PutString128(name, static_cast<Face<IHostApplication, HostApplication>*>(self)->owner->name_);
  return kResultOk;
}

tresult HostApplication::CreateInstance(void*, TUID, TUID, void** obj) {
  // This host offers no message or attribute objects.
  if (obj != nullptr) *obj = nullptr;
  return kNoInterface;
}

// ---- ComponentHandler

const IComponentHandlerVtbl ComponentHandler::kVtbl = {
    &ComponentHandler::QueryInterface, &ComponentHandler::AddRefThunk, &ComponentHandler::ReleaseThunk,
    &ComponentHandler::BeginEdit,      &ComponentHandler::PerformEdit, &ComponentHandler::EndEdit,
    &ComponentHandler::RestartComponent,
};
// A plug-in calls by position in the table, so the entries must keep the order in which the
// interface declares them.
const IComponentHandler2Vtbl ComponentHandler::kVtbl2 = {
    &ComponentHandler::QueryInterface,    &ComponentHandler::AddRefThunk,    &ComponentHandler::ReleaseThunk,
    &ComponentHandler::SetDirty,          &ComponentHandler::RequestOpenEditor, &ComponentHandler::StartGroupEdit,
    &ComponentHandler::FinishGroupEdit,
};

ComponentHandler::ComponentHandler(Options options)
    : handler_{&kVtbl, this}, handler2_{&kVtbl2, this}, options_(options) {}

// Returns a copy made under the lock, so the caller can go through it while further calls are
// being recorded.
std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void ComponentHandler::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

int ComponentHandler::Count(Kind kind) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Call& c : calls_) n += c.kind == kind;
  return n;
}

// Searches from the newest call backwards and gives nullopt if that kind has not been recorded
// since the last ClearCalls.
std::optional<ComponentHandler::Call> ComponentHandler::Last(Kind kind) const {
  std::lock_guard lock(mu_);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->kind == kind) return *it;
  return std::nullopt;
}

// Replaces any earlier reaction; an empty function switches it off.
void ComponentHandler::OnCall(std::function<void(const Call&)> react) {
  std::lock_guard lock(mu_);
  react_ = std::move(react);
}

// The common path of all handler methods. The reaction is copied under the lock and run outside
// it, so it may itself call Calls, Count or OnCall, which take the same mutex, without a deadlock.
tresult ComponentHandler::Record(Call c) {
  std::function<void(const Call&)> react;
  {
    std::lock_guard lock(mu_);
    calls_.push_back(c);
    react = react_;
  }
  if (react) react(c);
  // The answer comes from the options alone, whatever kind of call it was and whatever the
  // reaction did.
  return options_.result;
}

// Both faces carry the owner at the same place, so either may be `self`.
tresult ComponentHandler::QueryInterface(void* self, const TUID iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return kInvalidArgument;
  // FUnknown gives handler_ from either face, because an object must show one identity.
  // IComponentHandler2 is found only if the options offer it.
  ComponentHandler* h = From(self);
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IComponentHandler)) {
    *obj = h->handler_.get();
  } else if (h->options_.offerHandler2 && vst3_iid_equal(iid, IID_IComponentHandler2)) {
    *obj = h->handler2_.get();
  } else {
    *obj = nullptr;
    return kNoInterface;
  }
  h->AddRef();
  return kResultOk;
}
uint32_t ComponentHandler::AddRefThunk(void* self) { return From(self)->AddRef(); }
uint32_t ComponentHandler::ReleaseThunk(void* self) { return From(self)->Release(); }
tresult ComponentHandler::BeginEdit(void* self, ParamID id) { return From(self)->Record({Kind::BeginEdit, id}); }
tresult ComponentHandler::PerformEdit(void* self, ParamID id, ParamValue value) {
  return From(self)->Record({Kind::PerformEdit, id, value});
}
tresult ComponentHandler::EndEdit(void* self, ParamID id) { return From(self)->Record({Kind::EndEdit, id}); }
tresult ComponentHandler::RestartComponent(void* self, int32_t flags) {
  return From(self)->Record({Kind::RestartComponent, 0, 0, flags});
}
// The dirty state goes into the field that RestartComponent uses for its flags; kind tells the two
// apart.
tresult ComponentHandler::SetDirty(void* self, TBool state) {
  return From(self)->Record({Kind::SetDirty, 0, 0, state});
}
// The name of the requested view is not kept, only that a request was made.
tresult ComponentHandler::RequestOpenEditor(void* self, FIDString) {
  return From(self)->Record({Kind::RequestOpenEditor});
}
tresult ComponentHandler::StartGroupEdit(void* self) { return From(self)->Record({Kind::StartGroupEdit}); }
tresult ComponentHandler::FinishGroupEdit(void* self) { return From(self)->Record({Kind::FinishGroupEdit}); }

// ---- ParamValueQueue

const IParamValueQueueVtbl ParamValueQueue::kVtbl = {
    &ParamValueQueue::QueryInterface, &ParamValueQueue::AddRefThunk, &ParamValueQueue::ReleaseThunk,
    &ParamValueQueue::GetParameterId, &ParamValueQueue::GetPointCount, &ParamValueQueue::GetPoint,
    &ParamValueQueue::AddPoint,
};

ParamValueQueue::ParamValueQueue(ParamID id) : face_{&kVtbl, this}, id_(id) {}

tresult ParamValueQueue::QueryInterface(void* self, const TUID iid, void** obj) {
  return QuerySingle<IParamValueQueue, ParamValueQueue>(self, iid, obj);
}
uint32_t ParamValueQueue::AddRefThunk(void* self) { return AddRefSingle<IParamValueQueue, ParamValueQueue>(self); }
uint32_t ParamValueQueue::ReleaseThunk(void* self) { return ReleaseSingle<IParamValueQueue, ParamValueQueue>(self); }
ParamID ParamValueQueue::GetParameterId(void* self) { return From(self)->id_; }
int32_t ParamValueQueue::GetPointCount(void* self) {
  const ParamValueQueue* q = From(self);
  const auto stored = static_cast<int32_t>(q->points_.size());
  // A repeatTo_ above the stored count makes the queue claim more points than it holds: 2 stored
  // and a repeatTo_ of 5 report 5. An empty queue stays at 0, as it has no last point to repeat.
  return stored > 0 ? std::max(stored, q->repeatTo_) : 0;
}

tresult ParamValueQueue::GetPoint(void* self, int32_t index, int32_t* sampleOffset, ParamValue* value) {
  ParamValueQueue* q = From(self);
  if (sampleOffset == nullptr || value == nullptr) return kInvalidArgument;
  const auto stored = static_cast<int32_t>(q->points_.size());
  // failIndex_ makes one point fail although its index is within the reported count.
  if (index < 0 || index >= GetPointCount(self) || index == q->failIndex_) return kResultFalse;
  // Indexes beyond the stored points read the last one: with 2 stored and 5 reported, indexes 1 to
  // 4 all give point 1. stored is at least 1 here, since an empty queue fails the range test
  // above.
  const Point& p = q->points_[static_cast<size_t>(std::min(index, stored - 1))];
  *sampleOffset = p.sampleOffset;
  *value = p.value;
  return kResultOk;
}

tresult ParamValueQueue::AddPoint(void* self, int32_t sampleOffset, ParamValue value, int32_t* index) {
  ParamValueQueue* q = From(self);
  // Points are kept in the order of the calls, neither sorted by offset nor merged when offsets
  // are equal.
  q->points_.push_back({sampleOffset, value});
  if (index != nullptr) *index = static_cast<int32_t>(q->points_.size()) - 1;
  return kResultOk;
}

// ---- ParameterChanges

const IParameterChangesVtbl ParameterChanges::kVtbl = {
    &ParameterChanges::QueryInterface,    &ParameterChanges::AddRefThunk,      &ParameterChanges::ReleaseThunk,
    &ParameterChanges::GetParameterCount, &ParameterChanges::GetParameterData, &ParameterChanges::AddParameterData,
};

ParameterChanges::ParameterChanges() : face_{&kVtbl, this} {}

// Finds the first queue for the parameter and adds one only if there is none. Slots can be empty,
// so each is tested before use.
ParamValueQueue& ParameterChanges::Queue(ParamID id) {
  for (auto& q : queues_) {
    if (q && q->Id() == id) return *q;
  }
  return AddQueue(id);
}

// Adds a queue even if the parameter already has one, which lets a list carry duplicates. The
// reference returned stays valid as the vector grows, because the vector holds references to
// queues and not the queues themselves.
ParamValueQueue& ParameterChanges::AddQueue(ParamID id) {
  queues_.push_back(MakeRef<ParamValueQueue>(id));
  return *queues_.back();
}

tresult ParameterChanges::QueryInterface(void* self, const TUID iid, void** obj) {
  return QuerySingle<IParameterChanges, ParameterChanges>(self, iid, obj);
}
uint32_t ParameterChanges::AddRefThunk(void* self) { return AddRefSingle<IParameterChanges, ParameterChanges>(self); }
uint32_t ParameterChanges::ReleaseThunk(void* self) { return ReleaseSingle<IParameterChanges, ParameterChanges>(self); }
int32_t ParameterChanges::GetParameterCount(void* self) { return From(self)->Count(); }

IParamValueQueue* ParameterChanges::GetParameterData(void* self, int32_t index) {
  ParameterChanges* c = From(self);
  if (index < 0 || index >= c->Count()) return nullptr;
  auto& q = c->queues_[index];
  // An index within the count can still give null, when its slot holds no queue.
  return q ? q->AsQueue() : nullptr;
}

IParamValueQueue* ParameterChanges::AddParameterData(void* self, const ParamID* id, int32_t* index) {
  if (id == nullptr) return nullptr;
  ParameterChanges* c = From(self);
  ParamValueQueue& q = c->Queue(*id);
  if (index != nullptr) {
    // Looks for the address of the queue rather than its id, because several queues may carry the
    // same id.
    for (int32_t i = 0; i < c->Count(); ++i) {
      if (c->queues_[i].get() == &q) *index = i;
    }
  }
  return q.AsQueue();
}

// ---- EventList

const IEventListVtbl EventList::kVtbl = {
    &EventList::QueryInterface, &EventList::AddRefThunk, &EventList::ReleaseThunk,
    &EventList::GetEventCount,  &EventList::GetEvent,    &EventList::AddEvent,
};

EventList::EventList(int32_t capacity) : face_{&kVtbl, this}, capacity_(capacity) {}

Event EventList::NoteOn(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity, int32_t noteId) {
  Event e;
  // Clears the whole event, including the bus index, position, flags and the note fields not set
  // below, so none of them holds leftover stack data.
  std::memset(&e, 0, sizeof e);
  e.sampleOffset = sampleOffset;
  e.type = kNoteOnEvent;
  e.noteOn.channel = channel;
  e.noteOn.pitch = pitch;
  e.noteOn.velocity = velocity;
  e.noteOn.noteId = noteId;
  return e;
}

Event EventList::NoteOff(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity, int32_t noteId) {
  Event e;
  // Zeroed for the same reason as in NoteOn; a caller that uses note ids passes the one given to
  // the matching NoteOn.
  std::memset(&e, 0, sizeof e);
  e.sampleOffset = sampleOffset;
  e.type = kNoteOffEvent;
  e.noteOff.channel = channel;
  e.noteOff.pitch = pitch;
  e.noteOff.velocity = velocity;
  e.noteOff.noteId = noteId;
  return e;
}

tresult EventList::QueryInterface(void* self, const TUID iid, void** obj) {
  return QuerySingle<IEventList, EventList>(self, iid, obj);
}
uint32_t EventList::AddRefThunk(void* self) { return AddRefSingle<IEventList, EventList>(self); }
uint32_t EventList::ReleaseThunk(void* self) { return ReleaseSingle<IEventList, EventList>(self); }
int32_t EventList::GetEventCount(void* self) { return static_cast<int32_t>(From(self)->events_.size()); }

tresult EventList::GetEvent(void* self, int32_t index, Event* e) {
  EventList* l = From(self);
  if (e == nullptr) return kInvalidArgument;
  // An index out of range leaves the caller's event untouched.
  if (index < 0 || index >= static_cast<int32_t>(l->events_.size())) return kResultFalse;
  *e = l->events_[index];
  return kResultOk;
}

tresult EventList::AddEvent(void* self, Event* e) {
  EventList* l = From(self);
  if (e == nullptr) return kInvalidArgument;
  // A negative capacity means no limit, and 0 refuses even the first event.
  if (l->capacity_ >= 0 && static_cast<int32_t>(l->events_.size()) >= l->capacity_) return kResultFalse;
  l->events_.push_back(*e);
  return kResultOk;
}

// ---- MemoryStream

const IBStreamVtbl MemoryStream::kVtbl = {
    &MemoryStream::QueryInterface, &MemoryStream::AddRefThunk, &MemoryStream::ReleaseThunk, &MemoryStream::Read,
    &MemoryStream::Write,          &MemoryStream::Seek,        &MemoryStream::Tell,
};

MemoryStream::MemoryStream(Options options, std::vector<uint8_t> bytes)
    : vtbl_(kVtbl), face_{&vtbl_, this}, options_(options), bytes_(std::move(bytes)) {
  // Works on this object's own copy of the table, so removing a method here leaves other streams
  // complete.
  if (options_.missingMethods & kMissingRead) vtbl_.read = nullptr;
  if (options_.missingMethods & kMissingWrite) vtbl_.write = nullptr;
  if (options_.missingMethods & kMissingSeek) vtbl_.seek = nullptr;
  if (options_.missingMethods & kMissingTell) vtbl_.tell = nullptr;
  // Without a table not even AddRef or Release can be called through the face.
  if (options_.noMethodTable) face_.lpVtbl = nullptr;
}

// Seek and Tell stay in the table but answer kNotImplemented, unlike the missingMethods options,
// which leave a null entry.
Ref<MemoryStream> MemoryStream::NonSeekable(std::vector<uint8_t> bytes) {
  Options o;
  o.seekable = false;
  o.tellable = false;
  return MakeRef<MemoryStream>(o, std::move(bytes));
}

// With by set to 4, a write of 16 bytes stores and reports 12 and still returns kResultOk.
Ref<MemoryStream> MemoryStream::ShortWrite(int32_t by) {
  Options o;
  o.shortWriteBy = by;
  return MakeRef<MemoryStream>(o);
}

// The claimed size changes only seeks from the end. With 1000 claimed and 10 bytes held, a seek to
// the end gives 1000, and a read there gives 0 bytes.
Ref<MemoryStream> MemoryStream::HugeLength(int64_t claimedSize, std::vector<uint8_t> bytes) {
  Options o;
  o.claimedSize = claimedSize;
  return MakeRef<MemoryStream>(o, std::move(bytes));
}

// Stores no data, as Read computes each byte from its position, so a very long stream costs no
// memory.
Ref<MemoryStream> MemoryStream::Generated(int64_t size) {
  Options o;
  o.generatedSize = size;
  return MakeRef<MemoryStream>(o);
}

tresult MemoryStream::QueryInterface(void* self, const TUID iid, void** obj) {
  return QuerySingle<IBStream, MemoryStream>(self, iid, obj);
}
uint32_t MemoryStream::AddRefThunk(void* self) { return AddRefSingle<IBStream, MemoryStream>(self); }
uint32_t MemoryStream::ReleaseThunk(void* self) { return ReleaseSingle<IBStream, MemoryStream>(self); }

tresult MemoryStream::Read(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  MemoryStream* s = From(self);
  // Logged before any check, so refused requests are listed too, whereas reportedReads_ gets an
  // entry only for a read that went through.
  s->readRequests_.push_back(numBytes);
  if (numBytesRead != nullptr) *numBytesRead = 0;
  if (s->options_.readResult != kResultOk) return s->options_.readResult;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  const bool generated = s->options_.generatedSize >= 0;
  const int64_t size = generated ? s->options_.generatedSize : static_cast<int64_t>(s->bytes_.size());
  // Seek allows a position beyond the end; nothing is available there, which gives a read of 0
  // bytes and not an error.
  const int64_t avail = s->pos_ >= 0 && s->pos_ < size ? size - s->pos_ : 0;
  // With 10 bytes held, position 8 and a request for 4, the result is 2, or less if readCap is
  // smaller.
  const int64_t n = std::min<int64_t>({avail, numBytes, s->options_.readCap});
  auto* out = static_cast<uint8_t*>(buffer);
  if (generated) {
    // Each byte is its position modulo 256, so a read of four from position 254 gives 254, 255, 0,
    // 1 and a reader can check where its data came from.
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((s->pos_ + i) & 0xFF);
  } else if (n > 0) {
    std::memcpy(out, s->bytes_.data() + s->pos_, static_cast<size_t>(n));
  }
  s->pos_ += n;
  // A reportRead other than 0 replaces the count told to the caller, while the position has moved
  // by the bytes really copied.
  const int32_t reported = s->options_.reportRead != 0 ? s->options_.reportRead : static_cast<int32_t>(n);
  s->reportedReads_.push_back(reported);
  if (numBytesRead != nullptr) *numBytesRead = reported;
  return kResultOk;
}

tresult MemoryStream::Write(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  MemoryStream* s = From(self);
  s->writeRequests_.push_back(numBytes);
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (s->options_.writeResult != kResultOk) return s->options_.writeResult;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0) || s->pos_ < 0) return kInvalidArgument;
  // A request of 16 with shortWriteBy 4 stores 12, and a request of 3 stores 0. reportWrite, if
  // not negative, is a further upper limit.
  int32_t n = std::max(0, numBytes - s->options_.shortWriteBy);
  if (s->options_.reportWrite >= 0) n = std::min(n, s->options_.reportWrite);
  size_t end = static_cast<size_t>(s->pos_) + static_cast<size_t>(n);
  // Writing beyond the end fills the gap with zeros: 4 bytes held and 2 written at position 6 give
  // 8 bytes, with bytes 4 and 5 zero. A write inside the data keeps what follows it.
  if (end > s->bytes_.size()) s->bytes_.resize(end, 0);
  if (n > 0) std::memcpy(s->bytes_.data() + s->pos_, buffer, static_cast<size_t>(n));
  s->pos_ += n;
  // A reportWrite above the request is passed on as it is, so the caller may be told of more bytes
  // than were stored.
  if (numBytesWritten != nullptr) *numBytesWritten = s->options_.reportWrite >= 0 ? s->options_.reportWrite : n;
  return kResultOk;
}

tresult MemoryStream::Seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
  MemoryStream* s = From(self);
  if (!s->options_.seekable) return kNotImplemented;
  // A seekFailAfter of 2 lets two seeks past this point, then the third and later ones fail. A
  // negative value never runs out.
  if (s->options_.seekFailAfter == 0) return kInternalError;
  if (s->options_.seekFailAfter > 0) s->options_.seekFailAfter--;
  // The claimed size wins over the generated one, and that over the bytes held; it matters only
  // for kIBSeekEnd.
  int64_t size = s->options_.claimedSize >= 0   ? s->options_.claimedSize
                 : s->options_.generatedSize >= 0 ? s->options_.generatedSize
                                                   : static_cast<int64_t>(s->bytes_.size());
  int64_t base = 0;
  switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = s->pos_; break;
    case kIBSeekEnd: base = size; break;
    default: return kInvalidArgument;
  }
  int64_t next = 0;
  // The sum can exceed 64 bits, for instance with a huge claimed size as base, so it is checked as
  // it is formed. The position changes only after this test and may lie beyond the end.
  if (__builtin_add_overflow(base, pos, &next) || next < 0) return kInvalidArgument;
  s->pos_ = next;
  if (result != nullptr) *result = next;
  return kResultOk;
}

tresult MemoryStream::Tell(void* self, int64_t* pos) {
  MemoryStream* s = From(self);
  if (!s->options_.tellable) return kNotImplemented;
  if (pos == nullptr) return kInvalidArgument;
  *pos = s->pos_;
  return kResultOk;
}

// ---- PlugFrame

const IPlugFrameVtbl PlugFrame::kFrameVtbl = {
    &PlugFrame::QueryInterface, &PlugFrame::AddRefThunk, &PlugFrame::ReleaseThunk, &PlugFrame::ResizeView,
};
// The run loop is a second face at another address, so it needs functions of its own that find the
// owner through FromLoop.
const IRunLoopVtbl PlugFrame::kLoopVtbl = {
    &PlugFrame::LoopQueryInterface,   &PlugFrame::LoopAddRef,    &PlugFrame::LoopRelease,
    &PlugFrame::RegisterEventHandler, &PlugFrame::UnregisterEventHandler, &PlugFrame::RegisterTimer,
    &PlugFrame::UnregisterTimer,
};

PlugFrame::PlugFrame(Options options) : frame_{&kFrameVtbl, this}, loop_{&kLoopVtbl, this}, options_(options) {}

PlugFrame::~PlugFrame() {
  // A view that never unregistered still gets its references back.
  for (auto& t : timers_) ReleaseOf(t.handler);
  for (auto& h : fdHandlers_) ReleaseOf(h.first);
}

// Both tables lead here, so FUnknown gives the frame's face from either one, and the object keeps
// a single identity.
tresult PlugFrame::Query(const TUID iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return kInvalidArgument;
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IPlugFrame)) {
    *obj = frame_.get();
  } else if (options_.offerRunLoop && vst3_iid_equal(iid, IID_IRunLoop)) {
    *obj = loop_.get();
  } else {
    *obj = nullptr;
    return kNoInterface;
  }
  AddRef();
  return kResultOk;
}

tresult PlugFrame::QueryInterface(void* self, const TUID iid, void** obj) { return FromFrame(self)->Query(iid, obj); }
tresult PlugFrame::LoopQueryInterface(void* self, const TUID iid, void** obj) { return FromLoop(self)->Query(iid, obj); }
uint32_t PlugFrame::AddRefThunk(void* self) { return FromFrame(self)->AddRef(); }
uint32_t PlugFrame::ReleaseThunk(void* self) { return FromFrame(self)->Release(); }
uint32_t PlugFrame::LoopAddRef(void* self) { return FromLoop(self)->AddRef(); }
uint32_t PlugFrame::LoopRelease(void* self) { return FromLoop(self)->Release(); }

tresult PlugFrame::ResizeView(void* self, IPlugView* view, ViewRect* newSize) {
  PlugFrame* f = FromFrame(self);
  if (newSize == nullptr) return kInvalidArgument;
  // Recorded before a decision is made, so refused requests are listed too. A callback's answer
  // then takes the place of the result in the options.
  f->resizes_.push_back({view, *newSize});
  if (f->onResize_) return f->onResize_(view, *newSize);
  return f->options_.resizeResult;
}

tresult PlugFrame::RegisterEventHandler(void* self, IEventHandler* handler, FileDescriptor fd) {
  PlugFrame* f = FromLoop(self);
  if (handler == nullptr) return kInvalidArgument;
  AddRefOf(handler);
  // One handler may watch several descriptors; each entry holds a reference of its own.
  f->fdHandlers_.emplace_back(handler, fd);
  return kResultOk;
}

// Drops all entries of the handler, whatever their descriptors, whereas UnregisterTimer drops one
// entry per call.
tresult PlugFrame::UnregisterEventHandler(void* self, IEventHandler* handler) {
  PlugFrame* f = FromLoop(self);
  bool found = false;
  for (auto it = f->fdHandlers_.begin(); it != f->fdHandlers_.end();) {
    if (it->first == handler) {
      ReleaseOf(it->first);
      it = f->fdHandlers_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found ? kResultOk : kResultFalse;
}

tresult PlugFrame::RegisterTimer(void* self, ITimerHandler* handler, TimerInterval ms) {
  PlugFrame* f = FromLoop(self);
  if (handler == nullptr) return kInvalidArgument;
  // Refuses before the reference is taken, so a failed registration leaves nothing to give back.
  if (f->options_.registerTimerResult != kResultOk) return f->options_.registerTimerResult;
  AddRefOf(handler);
  // The first tick is due one full interval after registration, not at once.
  f->timers_.push_back({handler, ms, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)});
  return kResultOk;
}

tresult PlugFrame::UnregisterTimer(void* self, ITimerHandler* handler) {
  PlugFrame* f = FromLoop(self);
  for (auto it = f->timers_.begin(); it != f->timers_.end(); ++it) {
    if (it->handler == handler) {
      // Erased before the reference is given back, since that release may destroy the handler,
      // whose destructor could call into this frame again.
      f->timers_.erase(it);
      ++f->unregistered_;
      ReleaseOf(handler);
      return kResultOk;
    }
  }
  return kResultFalse;
}

// Ticks the registered timers once without looking at when they are due, and returns how many
// ticks were made.
int PlugFrame::FireTimers() {
  // A tick may stop or start timers, so work from a snapshot and hold a
  // reference across each call.
  std::vector<ITimerHandler*> snapshot;
  for (auto& t : timers_) {
    AddRefOf(t.handler);
    snapshot.push_back(t.handler);
  }
  int ticks = 0;
  for (ITimerHandler* h : snapshot) {
    // An earlier tick may have unregistered this handler. It is then skipped, but the reference
    // taken for the snapshot is still returned.
    bool registered = std::any_of(timers_.begin(), timers_.end(), [h](const Timer& t) { return t.handler == h; });
    if (registered) {
      h->lpVtbl->onTimer(h);
      ++ticks;
    }
    ReleaseOf(h);
  }
  return ticks;
}

int PlugFrame::FireFd(FileDescriptor fd) {
  // A handler may add or remove registrations when called, which would upset a walk over
  // fdHandlers_ itself. The references keep the handlers alive until their turn.
  std::vector<IEventHandler*> snapshot;
  for (auto& h : fdHandlers_) {
    if (h.second == fd) {
      AddRefOf(h.first);
      snapshot.push_back(h.first);
    }
  }
  for (IEventHandler* h : snapshot) {
    h->lpVtbl->onFDIsSet(h, fd);
    ReleaseOf(h);
  }
  return static_cast<int>(snapshot.size());
}

bool PlugFrame::Run(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  using clock = std::chrono::steady_clock;
  const clock::time_point end = clock::now() + limit;
  for (;;) {
    // Asked before the time is checked, so a condition met just at the limit still returns true. A
    // limit of 0 returns without serving anything.
    if (done && done()) return true;
    const clock::time_point now = clock::now();
    if (now >= end) return false;
    clock::time_point wake = end;
    // The sleep ends at the earliest due timer or at the limit, whichever comes first.
    for (const Timer& t : timers_) wake = std::min(wake, t.due);
    std::vector<pollfd> fds;
    for (const auto& h : fdHandlers_) {
      // Handlers may share a descriptor. It is polled once, because FireFd calls all of its
      // handlers and a second entry would call them twice.
      if (std::none_of(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == h.second; }))
        fds.push_back({h.second, POLLIN, 0});
    }
    // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the timer was due. An
    // overdue timer gives a negative span, which is raised to 0 because poll takes a negative
    // timeout as no limit.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, clock::duration::zero()));
    const int n = poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    // An interrupted poll leaves the revents at 0, so the round goes on to the timers and the next
    // one asks done again.
    if (n < 0 && errno != EINTR) return false;
    for (const pollfd& p : fds) {
      // Errors and hang-ups count too; poll reports them although only POLLIN was asked for.
      if (p.revents != 0) FireFd(p.fd);
    }
    // Due timers, each at most once per round; a tick may stop or start
    // timers, so work from a snapshot and hold a reference across the call.
    const clock::time_point fired = clock::now();
    std::vector<ITimerHandler*> due;
    for (Timer& t : timers_) {
      if (t.due > fired) continue;
      // An interval of 0 would leave the timer due in every round, so it is raised to 1 ms.
      const auto interval = std::chrono::milliseconds(std::max<TimerInterval>(t.milliseconds, 1));
      // Counting from the due time keeps the rhythm: with an interval of 10, due at 100 and fired
      // at 105, the next is 110. Fired at 137, 110 has already passed, so the next becomes 147.
      t.due += interval;
      if (t.due <= fired) t.due = fired + interval;  // fell behind: no burst of ticks
      AddRefOf(t.handler);
      due.push_back(t.handler);
    }
    for (ITimerHandler* h : due) {
      if (std::any_of(timers_.begin(), timers_.end(), [h](const Timer& t) { return t.handler == h; }))
        h->lpVtbl->onTimer(h);
      ReleaseOf(h);
    }
  }
}

}  // namespace vst3host
