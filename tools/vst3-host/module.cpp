/*
 * Loads a plug-in library with dlopen, looks up its module functions and wraps the calls on its
 * factory and instances, turning result codes into Error values. Control runs from Module::Load
 * through GetFactory and CreateInstance to an Instance, which is then initialized, set up,
 * activated, run and closed in that order. Factory and Instance share ownership of the Module,
 * which keeps the library loaded under their interface pointers. Instance flags record which
 * life-cycle calls succeeded, and closing undoes those. AudioBlock owns the buffers that a process
 * call reads and writes.
 */
#include "tools/vst3-host/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "tools/vst3-host/text.h"

namespace vst3host {

namespace {

// One sentinel per result code, so a CallError carries its code as the
// sentinel's and CallResult can read it back.
const Error& ResultSentinel(tresult r) {
  // The lock covers lookup and insertion, yet the returned reference is used after it is released.
  // That works because std::map nodes stay in place when others are inserted and nothing here
  // erases one; a container that moves its elements would leave callers with dangling references.
  static std::mutex mu;
  static std::map<tresult, Error> sentinels;
  std::lock_guard lock(mu);
  auto it = sentinels.find(r);
  if (it == sentinels.end()) it = sentinels.emplace(r, Error::Sentinel(ResultName(r), r)).first;
  return it->second;
}

}  // namespace

// The text is built for each call, but the cause is the shared sentinel for the code. CallResult
// matches on that cause, so an error made from the same text alone would read alike and lose its
// code.
Error CallError(std::string_view method, tresult r) {
  return Error::WithCause(std::string(method) + ": " + ResultName(r), ResultSentinel(r));
}

std::optional<tresult> CallResult(const Error& e) {
  // These codes are matched directly against their sentinels; a code outside the list is picked up
  // through Code() below.
  for (tresult r : {kNoInterface, kResultFalse, kInvalidArgument, kNotImplemented, kInternalError,
                    kNotInitialized, kOutOfMemory}) {
    if (e.Is(ResultSentinel(r))) return r;
  }
  int code = e.Code();
  // A number alone does not show that the error came from CallError, so the sentinel for it must
  // be in the chain too. Zero is skipped, which keeps kResultOk from being reported as a failure.
  if (code != 0 && e.Is(ResultSentinel(code))) return code;
  return std::nullopt;
}

Result<std::string> ResolveModulePath(std::string_view bundleOrLibrary) {
  namespace fs = std::filesystem;
  fs::path p(bundleOrLibrary);
  std::error_code ec;
  // With an error_code the filesystem calls report trouble instead of throwing, so a path that
  // does not exist counts as no directory and gets its message from the file check at the end.
  if (fs::is_directory(p, ec)) {
    // "X.vst3/", "X.vst3/Contents/.." and the like all name X.vst3.
    fs::path dir = fs::weakly_canonical(p, ec);
    // Falls back to tidying the path as text, which can leave a trailing slash. "X.vst3/" then has
    // no filename, and parent_path turns it into "X.vst3"; otherwise the stem below would be
    // empty.
    if (ec) dir = p.lexically_normal();
    if (!dir.has_filename()) dir = dir.parent_path();
    // The library is named after the resolved directory: "/p/X.vst3/Contents/.." becomes
    // "/p/X.vst3" and gives "/p/X.vst3/Contents/x86_64-linux/X.so". Canonicalizing follows
    // symbolic links, so a link Y.vst3 pointing to X.vst3 also leads to X.so.
    fs::path lib = dir / "Contents" / "x86_64-linux" / (dir.stem().string() + ".so");
    if (!fs::is_regular_file(lib, ec)) {
      return norvan::Fail("bundle " + p.string() + ": no module at " + lib.string());
    }
    return lib.string();
  }
  if (!fs::is_regular_file(p, ec)) return norvan::Fail("no such module: " + p.string());
  return p.string();
}

// ---- Module

Result<std::shared_ptr<Module>> Module::Load(std::string_view path) { return Load(path, Options{}); }

Result<std::shared_ptr<Module>> Module::Load(std::string_view path, Options options) {
  auto lib = ResolveModulePath(path);
  if (!lib) return norvan::Fail(lib.error());
  // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call, and
  // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded after it.
  void* handle = dlopen(lib->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and kept. It may return null,
    // which must not reach the string concatenation.
    const char* why = dlerror();
    return norvan::Fail("dlopen " + *lib + ": " + (why != nullptr ? why : "unknown error"));
  }
  // The constructor is private, so std::make_shared cannot be used. Once handle_ and options_ are
  // set, an early return below drops the last reference and leaves the cleanup to ~Module.
  std::shared_ptr<Module> m(new Module());
  m->path_ = *lib;
  m->handle_ = handle;
  m->options_ = options;
  m->entry_ = reinterpret_cast<ModuleEntryFunc>(dlsym(handle, "ModuleEntry"));
  m->exit_ = reinterpret_cast<ModuleExitFunc>(dlsym(handle, "ModuleExit"));
  m->getFactory_ = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
  // This check comes before Entry() because the wrappers call through these pointers directly.
  // entered_ is still false here, so the destructor does not call a missing exit_.
  if (m->entry_ == nullptr || m->exit_ == nullptr || m->getFactory_ == nullptr) {
    return norvan::Fail(*lib + ": missing module function (ModuleEntry, ModuleExit or GetPluginFactory)");
  }
  if (options.callEntry && !m->Entry()) return norvan::Fail(*lib + ": ModuleEntry returned false");
  return m;
}

// ModuleExit is code inside the library, so it has to run before dlclose unmaps it. A module whose
// ModuleEntry was not called, or returned false, is closed without ModuleExit.
Module::~Module() {
  if (entered_) Exit();
  if (handle_ != nullptr && options_.unload) dlclose(handle_);
}

void* Module::Symbol(const char* name) const { return dlsym(handle_, name); }

bool Module::Entry() {
  bool ok = entry_(handle_) != 0;
  // A flag, not a count: after two successful Entry() calls the destructor still makes one
  // ModuleExit call, so a caller that enters again has to balance it with Exit().
  if (ok) entered_ = true;
  return ok;
}

bool Module::Exit() {
  // Cleared before the call and whatever it returns, so an explicit Exit() is not followed by a
  // second one from the destructor.
  entered_ = false;
  return exit_() != 0;
}

IPluginFactory* Module::RawGetPluginFactory() { return getFactory_(); }

Result<Factory> Module::GetFactory() {
  IPluginFactory* f = getFactory_();
  if (f == nullptr) return norvan::Fail(path_ + ": GetPluginFactory returned null");
  // GetPluginFactory hands over a reference, which Adopt takes as its own instead of adding
  // another. shared_from_this needs the Module to be held by a shared_ptr already, as Load
  // arranges.
  return Factory(shared_from_this(), Ptr<IPluginFactory>::Adopt(f));
}

// ---- Factory

Result<FactoryInfo> Factory::Info() const {
  PFactoryInfo raw;
  std::memset(&raw, 0xAB, sizeof raw);  // shows fields the module leaves unwritten
  tresult r = factory_.vt()->getFactoryInfo(factory_.get(), &raw);
  if (r != kResultOk) return norvan::Fail(CallError("getFactoryInfo", r));
  FactoryInfo info;
  // The field size goes along because a field that is full, or still holds the 0xAB fill, has no
  // terminating zero to stop at.
  info.vendor = FromChar8(raw.vendor, sizeof raw.vendor);
  info.url = FromChar8(raw.url, sizeof raw.url);
  info.email = FromChar8(raw.email, sizeof raw.email);
  info.flags = raw.flags;
  return info;
}

int32_t Factory::CountClasses() const { return factory_.vt()->countClasses(factory_.get()); }

Result<ClassInfo> Factory::GetClassInfo(int32_t index) const {
  PClassInfo raw;
  std::memset(&raw, 0xAB, sizeof raw);
  tresult r = factory_.vt()->getClassInfo(factory_.get(), index, &raw);
  if (r != kResultOk) return norvan::Fail(CallError("getClassInfo", r));
  ClassInfo info;
  // The class ID is 16 raw bytes that may include zeros, so it is copied by length and not as
  // text.
  std::memcpy(info.cid.data(), raw.cid, 16);
  info.cardinality = raw.cardinality;
  info.category = FromChar8(raw.category, sizeof raw.category);
  info.name = FromChar8(raw.name, sizeof raw.name);
  return info;
}

// One class that cannot be described fails the whole list, with its index added to the error, so
// positions in a returned list match factory indexes. A count of zero or less gives an empty list.
Result<std::vector<ClassInfo>> Factory::Classes() const {
  std::vector<ClassInfo> out;
  int32_t n = CountClasses();
  for (int32_t i = 0; i < n; ++i) {
    auto c = GetClassInfo(i);
    if (!c) return norvan::Fail(c.error().Wrap("class " + std::to_string(i)));
    out.push_back(std::move(*c));
  }
  return out;
}

// Returns the module's result code untouched, for callers that want to see it or ask for an
// interface other than IComponent. The cast only fits the parameter type: cid still points to 16
// raw bytes, not to a zero-terminated string.
tresult Factory::CreateRaw(const uint8_t* cid, const char* iid, void** obj) const {
  return factory_.vt()->createInstance(factory_.get(), reinterpret_cast<const char*>(cid), iid, obj);
}

Result<Instance> Factory::CreateInstance(const std::array<uint8_t, 16>& cid) const {
  void* obj = nullptr;
  tresult r = CreateRaw(cid.data(), IID_IComponent, &obj);
  // A null object counts as failure even when the result code is kResultOk, so an Instance made
  // here starts with a component.
  if (r != kResultOk || obj == nullptr) return norvan::Fail(CallError("createInstance", r));
  return Instance(module_, Ptr<IComponent>::Adopt(static_cast<IComponent*>(obj)));
}

// ---- Instance

Instance::Instance(std::shared_ptr<Module> module, Ptr<IComponent> component)
    : module_(std::move(module)), host_(MakeRef<HostApplication>()), component_(std::move(component)) {
  // These are asked of the component object itself and before initialize. An interface it does not
  // offer leaves its pointer empty, which later methods test; a controller that exists only as a
  // separate class is not found this way.
  processor_ = component_.Query<IAudioProcessor>();
  controller_ = component_.Query<IEditController>();
  units_ = component_.Query<IUnitInfo>();
  midi_ = component_.Query<IMidiMapping>();
}

// The flags go through std::exchange because moving a bool leaves the source unchanged, and the
// old object would go on reporting itself as initialized or active.
Instance::Instance(Instance&& o) noexcept
    : module_(std::move(o.module_)),
      host_(std::move(o.host_)),
      component_(std::move(o.component_)),
      processor_(std::move(o.processor_)),
      controller_(std::move(o.controller_)),
      units_(std::move(o.units_)),
      midi_(std::move(o.midi_)),
      initialized_(std::exchange(o.initialized_, false)),
      active_(std::exchange(o.active_, false)),
      processing_(std::exchange(o.processing_, false)) {}

Instance& Instance::operator=(Instance&& o) noexcept {
  if (this != &o) {
    // The current plug-in is shut down and its interfaces released before module_ is replaced.
    // Assigning module_ first could drop the last reference to the old library and unload it while
    // those pointers still led into it.
    Close();
    module_ = std::move(o.module_);
    host_ = std::move(o.host_);
    component_ = std::move(o.component_);
    processor_ = std::move(o.processor_);
    controller_ = std::move(o.controller_);
    units_ = std::move(o.units_);
    midi_ = std::move(o.midi_);
    initialized_ = std::exchange(o.initialized_, false);
    active_ = std::exchange(o.active_, false);
    processing_ = std::exchange(o.processing_, false);
  }
  return *this;
}

Instance::~Instance() { Close(); }

Result<void> Instance::Initialize() { return Initialize(host_->AsUnknown()); }

Result<void> Instance::Initialize(FUnknown* context) {
  tresult r = component_.vt()->initialize(component_.get(), context);
  if (r != kResultOk) return norvan::Fail(CallError("initialize", r));
  // Set on success only, so Close() does not terminate a component that refused to initialize.
  initialized_ = true;
  return {};
}

Result<void> Instance::Terminate() {
  tresult r = component_.vt()->terminate(component_.get());
  // Cleared before the result is examined: a terminate that fails is reported once and not tried
  // again by Close().
  initialized_ = false;
  if (r != kResultOk) return norvan::Fail(CallError("terminate", r));
  return {};
}

Result<void> Instance::SetupProcessing(double sampleRate, int32_t maxBlock, int32_t mode, int32_t sampleSize) {
  if (!processor_) return norvan::Fail(CallError("setupProcessing", kNoInterface));
  // The initializer follows the field order of ProcessSetup, which differs from the parameter
  // order here. Mode, sample size and block length are all int32_t, so swapping them would compile
  // without complaint.
  ProcessSetup setup{mode, sampleSize, maxBlock, sampleRate};
  tresult r = processor_.vt()->setupProcessing(processor_.get(), &setup);
  if (r != kResultOk) return norvan::Fail(CallError("setupProcessing", r));
  return {};
}

Result<void> Instance::SetActive(bool state) {
  tresult r = component_.vt()->setActive(component_.get(), state ? 1 : 0);
  if (r != kResultOk) return norvan::Fail(CallError("setActive", r));
  // Reached only when the plug-in accepted the change, so after a failure active_ still holds the
  // last state it agreed to.
  active_ = state;
  return {};
}

Result<void> Instance::SetProcessing(bool state) {
  if (!processor_) return norvan::Fail(CallError("setProcessing", kNoInterface));
  tresult r = processor_.vt()->setProcessing(processor_.get(), state ? 1 : 0);
  if (r != kResultOk) return norvan::Fail(CallError("setProcessing", r));
  processing_ = state;
  return {};
}

// Stops at the first failure without undoing earlier steps. If setProcessing(true) fails, the
// instance stays active with active_ set, and Stop() or Close() deactivates it later.
Result<void> Instance::Start(double sampleRate, int32_t maxBlock) {
  if (auto r = SetupProcessing(sampleRate, maxBlock); !r) return r;
  if (auto r = SetActive(true); !r) return r;
  return SetProcessing(true);
}

// Reverses Start(): processing ends before the component is deactivated. Results are dropped and
// both flags cleared even if a call fails, so a second Stop() makes no calls.
void Instance::Stop() {
  if (processing_) (void)SetProcessing(false);
  processing_ = false;
  if (active_) (void)SetActive(false);
  active_ = false;
}

void Instance::Close() {
  // The empty component marks an instance already closed, which lets Close() be called explicitly
  // and again from the destructor.
  if (!component_) return;
  Stop();
  if (initialized_) (void)Terminate();
  // Releases come after terminate, with the component last. module_ and host_ are kept, so the
  // library and the host object are still there while the plug-in runs its release code.
  midi_.Reset();
  units_.Reset();
  controller_.Reset();
  processor_.Reset();
  component_.Reset();
}

int32_t Instance::BusCount(MediaType type, BusDirection dir) const {
  return component_.vt()->getBusCount(component_.get(), type, dir);
}

Result<Bus> Instance::GetBusInfo(MediaType type, BusDirection dir, int32_t index) const {
  BusInfo raw;
  // Zero filling means a field the plug-in leaves unwritten reads as 0 and an unwritten name as
  // empty.
  std::memset(&raw, 0, sizeof raw);
  tresult r = component_.vt()->getBusInfo(component_.get(), type, dir, index, &raw);
  if (r != kResultOk) return norvan::Fail(CallError("getBusInfo", r));
  return Bus{raw.mediaType, raw.direction, raw.channelCount, FromUTF16(raw.name), raw.busType, raw.flags};
}

std::vector<Bus> Instance::Buses(MediaType type, BusDirection dir) const {
  std::vector<Bus> out;
  int32_t n = BusCount(type, dir);
  for (int32_t i = 0; i < n; ++i) {
    // A bus that cannot be described is left out, so positions may differ from bus indexes: if bus
    // 1 of 3 fails, element 1 of the result is bus 2. AudioChannels fails instead, because its
    // counts must line up with the buses.
    if (auto b = GetBusInfo(type, dir, i)) out.push_back(std::move(*b));
  }
  return out;
}

Result<std::vector<int32_t>> Instance::AudioChannels(BusDirection dir) const {
  std::vector<int32_t> out;
  const int32_t n = BusCount(kAudio, dir);
  const char* side = dir == kInput ? "input" : "output";
  for (int32_t i = 0; i < n; ++i) {
    auto b = GetBusInfo(kAudio, dir, i);
    if (!b) return norvan::Fail(b.error().Wrap("audio " + std::string(side) + " bus " + std::to_string(i)));
    // Both limits are valid counts: 0 and 64 pass, -1 and 65 fail. A negative count would turn
    // into a huge size when AudioBlock converts it to size_t.
    if (b->channelCount < 0 || b->channelCount > kMostBusChannels)
      return norvan::Fail("audio " + std::string(side) + " bus " + std::to_string(i) + " reports " +
                          std::to_string(b->channelCount) + " channels (0 to " + std::to_string(kMostBusChannels) +
                          " is possible)");
    out.push_back(b->channelCount);
  }
  return out;
}

Result<SpeakerArrangement> Instance::GetBusArrangement(BusDirection dir, int32_t index) const {
  if (!processor_) return norvan::Fail(CallError("getBusArrangement", kNoInterface));
  SpeakerArrangement arr = 0;
  tresult r = processor_.vt()->getBusArrangement(processor_.get(), dir, index, &arr);
  if (r != kResultOk) return norvan::Fail(CallError("getBusArrangement", r));
  return arr;
}

// The vectors are taken by value because the interface wants pointers to non-const arrangements,
// so a plug-in that writes to them changes copies. An empty side is passed as null with a count of
// 0.
tresult Instance::SetBusArrangements(std::vector<SpeakerArrangement> inputs,
                                     std::vector<SpeakerArrangement> outputs) const {
  if (!processor_) return kNoInterface;
  return processor_.vt()->setBusArrangements(processor_.get(), inputs.empty() ? nullptr : inputs.data(),
                                             static_cast<int32_t>(inputs.size()),
                                             outputs.empty() ? nullptr : outputs.data(),
                                             static_cast<int32_t>(outputs.size()));
}

tresult Instance::ActivateBus(MediaType type, BusDirection dir, int32_t index, bool state) const {
  return component_.vt()->activateBus(component_.get(), type, dir, index, state ? 1 : 0);
}

tresult Instance::CanProcessSampleSize(int32_t size) const {
  if (!processor_) return kNoInterface;
  return processor_.vt()->canProcessSampleSize(processor_.get(), size);
}

uint32_t Instance::LatencySamples() const {
  // With no processor this gives 0, the same as a processor without latency; check processor() to
  // tell them apart.
  return processor_ ? processor_.vt()->getLatencySamples(processor_.get()) : 0;
}

uint32_t Instance::TailSamples() const { return processor_ ? processor_.vt()->getTailSamples(processor_.get()) : 0; }

// Makes no check of the life cycle: the caller must have started the instance, and data must
// describe buffers that last through the call.
tresult Instance::Process(ProcessData& data) const {
  if (!processor_) return kNoInterface;
  return processor_.vt()->process(processor_.get(), &data);
}

int32_t Instance::ParameterCount() const {
  return controller_ ? controller_.vt()->getParameterCount(controller_.get()) : 0;
}

// Takes a position from 0 to ParameterCount() - 1, whereas the value and text methods below take
// the id found in the result, which need not equal the position.
Result<Parameter> Instance::GetParameterInfo(int32_t index) const {
  if (!controller_) return norvan::Fail(CallError("getParameterInfo", kNoInterface));
  ParameterInfo raw;
  std::memset(&raw, 0, sizeof raw);
  tresult r = controller_.vt()->getParameterInfo(controller_.get(), index, &raw);
  if (r != kResultOk) return norvan::Fail(CallError("getParameterInfo", r));
  return Parameter{raw.id,        FromUTF16(raw.title),       FromUTF16(raw.shortTitle), FromUTF16(raw.units),
                   raw.stepCount, raw.defaultNormalizedValue, raw.unitId,                raw.flags};
}

Result<std::vector<Parameter>> Instance::Parameters() const {
  std::vector<Parameter> out;
  int32_t n = ParameterCount();
  for (int32_t i = 0; i < n; ++i) {
    auto p = GetParameterInfo(i);
    if (!p) return norvan::Fail(p.error().Wrap("parameter " + std::to_string(i)));
    out.push_back(std::move(*p));
  }
  return out;
}

Result<std::string> Instance::ParamStringByValue(ParamID id, double normalized) const {
  if (!controller_) return norvan::Fail(CallError("getParamStringByValue", kNoInterface));
  String128 text;
  std::memset(text, 0, sizeof text);
  tresult r = controller_.vt()->getParamStringByValue(controller_.get(), id, normalized, text);
  if (r != kResultOk) return norvan::Fail(CallError("getParamStringByValue", r));
  return FromUTF16(text);
}

Result<double> Instance::ParamValueByString(ParamID id, std::string_view text) const {
  if (!controller_) return norvan::Fail(CallError("getParamValueByString", kNoInterface));
  String128 units;
  std::memset(units, 0, sizeof units);
  // The interface reads UTF-16 from a fixed String128, so the text is converted into one first.
  PutString128(units, text);
  double value = 0;
  tresult r = controller_.vt()->getParamValueByString(controller_.get(), id, units, &value);
  if (r != kResultOk) return norvan::Fail(CallError("getParamValueByString", r));
  return value;
}

// Returns the plug-in's number directly, leaving no way to report a missing interface. The caller
// must know that controller() is set, here and in the next four methods.
double Instance::NormalizedToPlain(ParamID id, double normalized) const {
  return controller_.vt()->normalizedParamToPlain(controller_.get(), id, normalized);
}

double Instance::PlainToNormalized(ParamID id, double plain) const {
  return controller_.vt()->plainParamToNormalized(controller_.get(), id, plain);
}

double Instance::ParamNormalized(ParamID id) const {
  return controller_.vt()->getParamNormalized(controller_.get(), id);
}

tresult Instance::SetParamNormalized(ParamID id, double value) const {
  return controller_.vt()->setParamNormalized(controller_.get(), id, value);
}

tresult Instance::SetComponentHandler(IComponentHandler* handler) const {
  return controller_.vt()->setComponentHandler(controller_.get(), handler);
}

Result<std::vector<uint8_t>> Instance::GetState() const {
  // The stream is a host object that the plug-in writes into during the call; its bytes are read
  // back only if getState succeeded, so a partly written state is not returned.
  Ref<MemoryStream> s = MemoryStream::New();
  tresult r = component_.vt()->getState(component_.get(), s->AsStream());
  if (r != kResultOk) return norvan::Fail(CallError("getState", r));
  return s->Bytes();
}

Result<void> Instance::SetState(const std::vector<uint8_t>& bytes) const {
  Ref<MemoryStream> s = MemoryStream::New(bytes);
  tresult r = component_.vt()->setState(component_.get(), s->AsStream());
  if (r != kResultOk) return norvan::Fail(CallError("setState", r));
  return {};
}

Result<std::vector<uint8_t>> Instance::GetControllerState() const {
  // The interface name is part of the error text because the component has a getState of its own,
  // and the two failures would otherwise read the same.
  if (!controller_) return norvan::Fail(CallError("IEditController::getState", kNoInterface));
  Ref<MemoryStream> s = MemoryStream::New();
  tresult r = controller_.vt()->getState(controller_.get(), s->AsStream());
  if (r != kResultOk) return norvan::Fail(CallError("IEditController::getState", r));
  return s->Bytes();
}

Result<void> Instance::SetControllerState(const std::vector<uint8_t>& bytes) const {
  if (!controller_) return norvan::Fail(CallError("IEditController::setState", kNoInterface));
  Ref<MemoryStream> s = MemoryStream::New(bytes);
  tresult r = controller_.vt()->setState(controller_.get(), s->AsStream());
  if (r != kResultOk) return norvan::Fail(CallError("IEditController::setState", r));
  return {};
}

// Expects the bytes GetState() took from the component, not those of GetControllerState(): this is
// how a controller is brought in line with the component's state.
Result<void> Instance::SetComponentState(const std::vector<uint8_t>& bytes) const {
  if (!controller_) return norvan::Fail(CallError("setComponentState", kNoInterface));
  Ref<MemoryStream> s = MemoryStream::New(bytes);
  tresult r = controller_.vt()->setComponentState(controller_.get(), s->AsStream());
  if (r != kResultOk) return norvan::Fail(CallError("setComponentState", r));
  return {};
}

Ptr<IPlugView> Instance::CreateView(const char* name) const {
  if (!controller_) return {};
  // Adopt takes over the reference createView returns, so the view is released with the returned
  // Ptr. The view does not hold the Module, so drop it before the Instance goes.
  return Ptr<IPlugView>::Adopt(controller_.vt()->createView(controller_.get(), name));
}

Result<std::vector<Instance::ProgramList>> Instance::ProgramLists() const {
  if (!units_) return norvan::Fail(CallError("IUnitInfo", kNoInterface));
  std::vector<ProgramList> out;
  int32_t n = units_.vt()->getProgramListCount(units_.get());
  for (int32_t i = 0; i < n; ++i) {
    ProgramListInfo info;
    std::memset(&info, 0, sizeof info);
    tresult r = units_.vt()->getProgramListInfo(units_.get(), i, &info);
    if (r != kResultOk) return norvan::Fail(CallError("getProgramListInfo", r));
    ProgramList list{info.id, FromUTF16(info.name), {}};
    for (int32_t p = 0; p < info.programCount; ++p) {
      String128 name;
      std::memset(name, 0, sizeof name);
      // Programs are looked up by the list's id and a position within the list, not by the list's
      // index i. A single name that fails makes the whole call fail.
      r = units_.vt()->getProgramName(units_.get(), info.id, p, name);
      if (r != kResultOk) return norvan::Fail(CallError("getProgramName", r));
      list.programs.push_back(FromUTF16(name));
    }
    out.push_back(std::move(list));
  }
  return out;
}

// ---- AudioBlock

AudioBlock::AudioBlock(std::vector<int32_t> inputChannels, std::vector<int32_t> outputChannels, int32_t maxSamples)
    : maxSamples_(maxSamples),
      inChanges_(MakeRef<ParameterChanges>()),
      outChanges_(MakeRef<ParameterChanges>()),
      inEvents_(MakeRef<EventList>()),
      outEvents_(MakeRef<EventList>()) {
  auto build = [maxSamples](const std::vector<int32_t>& counts, auto& store, auto& ptrs, auto& buses) {
    // The outer vectors get their full size before any address is taken, since growing them later
    // could move the records that pointers refer to.
    store.resize(counts.size());
    ptrs.resize(counts.size());
    buses.resize(counts.size());
    for (size_t b = 0; b < counts.size(); ++b) {
      // Counts must not be negative, which AudioChannels ensures. For counts {2, 1} and 512
      // samples, bus 0 gets two arrays of 512 zeros and bus 1 gets one, and ptrs mirrors that with
      // two pointers and one.
      store[b].assign(static_cast<size_t>(counts[b]), std::vector<float>(static_cast<size_t>(maxSamples), 0.0f));
      for (auto& ch : store[b]) ptrs[b].push_back(ch.data());
      buses[b].numChannels = counts[b];
      buses[b].silenceFlags = 0;
      buses[b].channelBuffers32 = ptrs[b].empty() ? nullptr : ptrs[b].data();
    }
  };
  build(inputChannels, inputs_, inPtrs_, inBuses_);
  build(outputChannels, outputs_, outPtrs_, outBuses_);
  // A fixed default transport. The rate given to SetupProcessing does not reach this block, so a
  // caller using another one sets it through Context().
  context_.sampleRate = 48000;
  context_.tempo = 120;
  context_.timeSigNumerator = 4;
  context_.timeSigDenominator = 4;
}

// Fills the arrays to their full length, beyond the numSamples of a shorter block, so a known
// value shows afterwards which samples the plug-in wrote.
void AudioBlock::FillOutputs(float value) {
  for (auto& bus : outputs_) {
    for (auto& ch : bus) std::fill(ch.begin(), ch.end(), value);
  }
}

ProcessData& AudioBlock::Data(int32_t numSamples) {
  // Restore the records a previous caller may have bent.
  for (size_t b = 0; b < inBuses_.size(); ++b) {
    // Counts and addresses are rebuilt from the vectors' own sizes, which a plug-in cannot change
    // through the raw pointers it receives. The channel pointers are reset as well, because it can
    // overwrite those.
    inBuses_[b].numChannels = static_cast<int32_t>(inPtrs_[b].size());
    inBuses_[b].channelBuffers32 = inPtrs_[b].empty() ? nullptr : inPtrs_[b].data();
    for (size_t c = 0; c < inPtrs_[b].size(); ++c) inPtrs_[b][c] = inputs_[b][c].data();
  }
  for (size_t b = 0; b < outBuses_.size(); ++b) {
    outBuses_[b].numChannels = static_cast<int32_t>(outPtrs_[b].size());
    outBuses_[b].channelBuffers32 = outPtrs_[b].empty() ? nullptr : outPtrs_[b].data();
    for (size_t c = 0; c < outPtrs_[b].size(); ++c) outPtrs_[b][c] = outputs_[b][c].data();
  }
  data_.processMode = kRealtime;
  data_.symbolicSampleSize = kSample32;
  // Should be no more than maxSamples_, the length of each channel array, unless the caller means
  // to model a misbehaving host.
  data_.numSamples = numSamples;
  data_.numInputs = static_cast<int32_t>(inBuses_.size());
  data_.numOutputs = static_cast<int32_t>(outBuses_.size());
  data_.inputs = inBuses_.empty() ? nullptr : inBuses_.data();
  data_.outputs = outBuses_.empty() ? nullptr : outBuses_.data();
  // The same change and event objects are attached for each block and Data() does not empty them,
  // so the caller manages their contents between blocks.
  data_.inputParameterChanges = inChanges_->AsChanges();
  data_.outputParameterChanges = outChanges_->AsChanges();
  data_.inputEvents = inEvents_->AsList();
  data_.outputEvents = outEvents_->AsList();
  data_.processContext = &context_;
  return data_;
}

// The local module and factory handles go away on return, but the Instance holds its own reference
// to the Module. The first class must offer IComponent, the interface CreateInstance asks for.
Result<Instance> OpenFirstInstance(std::string_view path) {
  auto module = Module::Load(path);
  if (!module) return norvan::Fail(module.error());
  auto factory = (*module)->GetFactory();
  if (!factory) return norvan::Fail(factory.error());
  auto info = factory->GetClassInfo(0);
  if (!info) return norvan::Fail(info.error());
  auto inst = factory->CreateInstance(info->cid);
  if (!inst) return norvan::Fail(inst.error());
  // If initialize fails, inst is destroyed on the way out, which releases the component without
  // calling terminate.
  if (auto r = inst->Initialize(); !r) return norvan::Fail(r.error());
  return inst;
}

}  // namespace vst3host
