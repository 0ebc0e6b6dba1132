/*
 * Prints a module's factory and classes, and drives one instance of each audio class through a
 * host's life cycle, writing the answers as it goes. WriteReport loops over the classes and hands
 * the audio ones to WriteInstance, which calls the bus, parameter and unit writers after
 * initialize and before processing. Failures take two paths: the text shows them where they occur,
 * while the first failed step that a host needs is kept in an optional and returned once the
 * report is written. The text is therefore complete up to the point where an instance can go no
 * further.
 */
#include "tools/vst3-host/report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "pkg/base/textfmt.h"
#include "tools/vst3-host/module.h"
#include "tools/vst3-host/text.h"

namespace vst3host {

namespace {

// Names are joined in table order, so flags 1 gives "automate". Bits without an entry are dropped,
// and a value made only of such bits also reads "none"; WriteParameters prints the raw number
// beside the names for that reason.
std::string FlagsText(int32_t flags) {
  static const std::pair<int32_t, const char*> names[] = {
      {kCanAutomate, "automate"}, {kIsReadOnly, "read-only"}, {kIsWrapAround, "wrap-around"},
      {kIsList, "list"},          {kIsHidden, "hidden"},      {kIsProgramChange, "program-change"},
      {kIsBypass, "bypass"},
  };
  std::string out;
  for (auto [bit, name] : names) {
    if ((flags & bit) != 0) {
      if (!out.empty()) out += ",";
      out += name;
    }
  }
  return out.empty() ? "none" : out;
}

// The longest result is "0x", 16 digits and the terminator, 19 bytes in a buffer of 24. The cast
// is needed because uint64_t need not be unsigned long long, which %llX expects.
std::string Hex64(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::string Outcome(const Result<void>& r) { return r ? "kResultOk" : r.error().Text(); }

// The enum values index the two name tables, so the tables must keep the order of MediaType and
// BusDirection.
void WriteBuses(std::ostream& out, const Instance& inst) {
  static const char* media[] = {"audio", "event"};
  static const char* dirs[] = {"input", "output"};
  for (MediaType m : {kAudio, kEvent}) {
    for (BusDirection d : {kInput, kOutput}) {
      int32_t n = inst.BusCount(m, d);
      out << "  " << media[m] << " " << dirs[d] << " buses: " << n << "\n";
      for (int32_t i = 0; i < n; ++i) {
        auto b = inst.GetBusInfo(m, d, i);
        // A bus that cannot be described takes one line with its error and the loop goes on, so
        // the later indices still appear.
        if (!b) {
          out << "    bus " << i << ": " << b.error().Text() << "\n";
          continue;
        }
        out << "    bus " << i << ": " << norvan::Quote(b->name) << " channels " << b->channelCount << " type "
            << (b->busType == kMain ? "main" : "aux") << " flags " << b->flags;
        // GetBusArrangement takes no media type, so an event bus index passed to it would describe
        // an audio bus instead.
        if (m == kAudio) {
          auto arr = inst.GetBusArrangement(d, i);
          out << " arrangement " << (arr ? Hex64(*arr) : arr.error().Text());
        }
        out << "\n";
      }
    }
  }
}

// Lists are shown whole; a long continuous-looking step count is not.
constexpr int32_t kMostSteps = 1024;

void WriteParameters(std::ostream& out, const Instance& inst) {
  int32_t n = inst.ParameterCount();
  out << "  parameters: " << n << "\n";
  for (int32_t i = 0; i < n; ++i) {
    auto p = inst.GetParameterInfo(i);
    if (!p) {
      out << "    parameter " << i << ": " << p.error().Text() << "\n";
      continue;
    }
    out << "    parameter " << i << ": id " << p->id << " title " << norvan::Quote(p->title) << " short "
        << norvan::Quote(p->shortTitle) << " units " << norvan::Quote(p->units) << " steps " << p->stepCount
        << " default " << norvan::FormatG(p->defaultNormalizedValue) << " unit " << p->unitId << " flags "
        << p->flags << " (" << FlagsText(p->flags) << ")\n";
    // Plug-in strings are quoted and error texts are not, which keeps a failed call apart from a
    // value text that happens to look like one.
    auto text = [&](double v) {
      auto s = inst.ParamStringByValue(p->id, v);
      return s ? norvan::Quote(*s) : s.error().Text();
    };
    out << "      text: default " << text(p->defaultNormalizedValue) << ", 0 " << text(0.0) << ", 0.5 "
        << text(0.5) << ", 1 " << text(1.0) << "\n";
    // StepTexts clamps its count, so without the upper limit here a longer list would be printed
    // cut short as if it were whole.
    if ((p->flags & kIsList) != 0 && p->stepCount <= kMostSteps) {
      const std::vector<std::string> steps = StepTexts(inst, *p);
      out << "      steps:";
      for (size_t s = 0; s < steps.size(); ++s) out << (s == 0 ? " " : ", ") << s << " " << norvan::Quote(steps[s]);
      out << "\n";
    }
    out << "      plain: default " << norvan::FormatG(inst.NormalizedToPlain(p->id, p->defaultNormalizedValue))
        << ", 0 " << norvan::FormatG(inst.NormalizedToPlain(p->id, 0.0)) << ", 1 "
        << norvan::FormatG(inst.NormalizedToPlain(p->id, 1.0)) << "; current "
        << norvan::FormatG(inst.ParamNormalized(p->id)) << "\n";
  }
}

// The units pointer is used without a check: call this only when inst.units() holds an interface,
// as WriteInstance does.
void WriteUnits(std::ostream& out, const Instance& inst) {
  IUnitInfo* u = inst.units().get();
  int32_t n = u->lpVtbl->getUnitCount(u);
  out << "  units: " << n << "\n";
  for (int32_t i = 0; i < n; ++i) {
    // Zeroed on each turn so that fields a plug-in leaves unset do not show the previous unit's
    // values.
    UnitInfo info{};
    tresult r = u->lpVtbl->getUnitInfo(u, i, &info);
    if (r != kResultOk) {
      out << "    unit " << i << ": getUnitInfo " << ResultName(r) << "\n";
      continue;
    }
    out << "    unit " << i << ": id " << info.id << " parent " << info.parentUnitId << " name "
        << norvan::Quote(FromUTF16(info.name)) << " program list " << info.programListId << "\n";
  }
  auto lists = inst.ProgramLists();
  if (!lists) {
    out << "  program lists: " << lists.error().Text() << "\n";
    return;
  }
  out << "  program lists: " << lists->size() << "\n";
  for (const auto& l : *lists) {
    out << "    list " << l.id << ": " << norvan::Quote(l.name) << ", " << l.programs.size() << " programs\n";
    for (size_t p = 0; p < l.programs.size(); ++p) {
      out << "      program " << p << ": " << norvan::Quote(l.programs[p]) << "\n";
    }
  }
}

// Prints what a host sees of one instance of `cls`. Fails with the first
// step a host needs that failed (creation, the life cycle, processing);
// optional queries answered with an error are only printed.
Result<void> WriteInstance(std::ostream& out, const Factory& factory, const ClassInfo& cls) {
  auto inst = factory.CreateInstance(cls.cid);
  if (!inst) {
    out << "  createInstance: " << inst.error().Text() << "\n";
    return norvan::Fail(inst.error());
  }
  std::optional<Error> failed;
  // Returns the text for the current line and remembers only the first failure, so a later step
  // that fails as a consequence cannot hide the cause. Wrap puts the step in front of the call's
  // own text, which is why a refused initialize ends up as "initialize: initialize: kResultFalse".
  auto essential = [&](const char* step, Result<void> r) {
    if (!r && !failed) failed = r.error().Wrap(step);
    return Outcome(r);
  };
  out << "  interfaces: IAudioProcessor " << (inst->processor() ? "yes" : "no") << ", IEditController "
      << (inst->controller() ? "yes" : "no") << ", IUnitInfo " << (inst->units() ? "yes" : "no")
      << ", IMidiMapping " << (inst->midi() ? "yes" : "no") << "\n";
  out << "  initialize: " << essential("initialize", inst->Initialize()) << "\n";
  // A host goes no further with an instance that did not initialize.
  if (failed) return norvan::Fail(*failed);
  WriteBuses(out, *inst);
  if (inst->processor()) {
    out << "  sample size 32: " << ResultName(inst->CanProcessSampleSize(kSample32)) << ", 64: "
        << ResultName(inst->CanProcessSampleSize(kSample64)) << "\n";
    out << "  latency " << inst->LatencySamples() << " tail " << inst->TailSamples() << "\n";
  }
  if (inst->controller()) WriteParameters(out, *inst);
  if (inst->units()) WriteUnits(out, *inst);
  if (inst->controller()) {
    // The view lives only in this block, so its reference is released before processing starts and
    // well before terminate.
    Ptr<IPlugView> view = inst->CreateView("editor");
    out << "  createView(\"editor\"): " << (view ? "a view" : "null");
    if (view) {
      out << ", X11EmbedWindowID "
          << ResultName(view.vt()->isPlatformTypeSupported(view.get(), kPlatformTypeX11EmbedWindowID));
      ViewRect r{};
      tresult got = view.vt()->getSize(view.get(), &r);
      if (got == kResultOk) {
        // The size is a difference of edges: left 10 and right 410 print a width of 400.
        out << ", size " << (r.right - r.left) << "x" << (r.bottom - r.top);
      } else {
        out << ", getSize " << ResultName(got);
      }
    }
    out << "\n";
  }
  if (inst->processor()) {
    // A host first asks for the arrangements the buses report, then sets
    // up and runs one block of silence.
    std::vector<SpeakerArrangement> inArr, outArr;
    // A bus whose arrangement cannot be read contributes 0 instead of being skipped, so entry i
    // still belongs to bus i.
    for (int32_t i = 0; i < inst->BusCount(kAudio, kInput); ++i) {
      inArr.push_back(inst->GetBusArrangement(kInput, i).value_or(0));
    }
    for (int32_t i = 0; i < inst->BusCount(kAudio, kOutput); ++i) {
      outArr.push_back(inst->GetBusArrangement(kOutput, i).value_or(0));
    }
    // Not passed through essential: a plug-in may refuse arrangements, and the refusal is only
    // printed.
    out << "  setBusArrangements as reported: " << ResultName(inst->SetBusArrangements(inArr, outArr)) << "\n";
    out << "  setupProcessing 48000 Hz, 512 samples: "
        << essential("setupProcessing", inst->SetupProcessing(48000, 512)) << "\n";
    out << "  setActive(true): " << essential("setActive", inst->SetActive(true)) << "\n";
    out << "  setProcessing(true): " << essential("setProcessing", inst->SetProcessing(true)) << "\n";
    auto ins = inst->AudioChannels(kInput);
    // When the inputs failed, outs takes over their error, so the single check below covers both
    // directions.
    auto outs = ins ? inst->AudioChannels(kOutput) : ins;
    if (!outs) {
      out << "  process: not run: " << outs.error().Text() << "\n";
      if (!failed) failed = outs.error().Wrap("process");
    } else {
      // The block holds as many samples as setupProcessing announced; a larger one would exceed
      // the maximum the plug-in prepared for.
      AudioBlock block(*ins, *outs, 512);
      const tresult r = inst->Process(block.Data(512));
      out << "  process 512 samples: " << ResultName(r) << "\n";
      if (r != kResultOk && !failed) failed = CallError("process", r);
    }
    // Runs whether or not the block was processed, so that the state query and terminate come
    // after processing has been stopped.
    inst->Stop();
  }
  auto state = inst->GetState();
  out << "  getState: " << (state ? std::to_string(state->size()) + " bytes" : state.error().Text()) << "\n";
  // Terminate pairs with initialize, hence the check; its failure counts only if no earlier step
  // failed.
  if (inst->Initialized()) out << "  terminate: " << essential("terminate", inst->Terminate()) << "\n";
  if (failed) return norvan::Fail(*failed);
  return {};
}

}  // namespace

std::vector<std::string> StepTexts(const Instance& inst, const Parameter& p) {
  std::vector<std::string> out;
  // A stepCount of 4 gives five texts, at 0, 0.25, 0.5, 0.75 and 1. Zero or a negative count gives
  // one text at 0, without dividing by zero. Above kMostSteps the loop stops early but still
  // divides by the real count, so 2048 steps end at 0.5.
  const int32_t n = std::clamp(p.stepCount, 0, kMostSteps);
  for (int32_t s = 0; s <= n; ++s) {
    auto t = inst.ParamStringByValue(p.id, p.stepCount > 0 ? static_cast<double>(s) / p.stepCount : 0.0);
    out.push_back(t ? *t : t.error().Text());
  }
  return out;
}

norvan::Result<void> WriteReport(std::ostream& out, std::string_view path) {
  auto module = Module::Load(path);
  if (!module) return norvan::Fail(module.error());
  out << "module: " << (*module)->Path() << "\n";
  auto factory = (*module)->GetFactory();
  if (!factory) return norvan::Fail(factory.error());
  // Factory info is optional to a host, so its error is printed and the class listing goes on.
  if (auto info = factory->Info()) {
    out << "factory: vendor " << norvan::Quote(info->vendor) << " url " << norvan::Quote(info->url) << " email "
        << norvan::Quote(info->email) << " flags " << info->flags << "\n";
  } else {
    out << "factory: " << info.error().Text() << "\n";
  }
  int32_t n = factory->CountClasses();
  out << "classes: " << n << "\n";
  std::optional<Error> failed;
  for (int32_t i = 0; i < n; ++i) {
    auto cls = factory->GetClassInfo(i);
    if (!cls) {
      out << "class " << i << ": " << cls.error().Text() << "\n";
      continue;
    }
    out << "class " << i << ": name " << norvan::Quote(cls->name) << " category " << norvan::Quote(cls->category)
        << " cid " << Hex(cls->cid.data(), cls->cid.size()) << " cardinality " << cls->cardinality << "\n";
    // Other classes are listed but no instance of them is created.
    if (cls->category != kVstAudioEffectClass) continue;
    // WriteInstance runs for every audio class, even after one has failed; only the first failure
    // is kept, with the class index and name in front.
    if (auto r = WriteInstance(out, *factory, *cls); !r && !failed)
      failed = r.error().Wrap("class " + std::to_string(i) + " " + norvan::Quote(cls->name));
  }
  // Everything is printed first; the exit status then tells whether a host
  // could use the module.
  if (failed) return norvan::Fail(*failed);
  return {};
}

}  // namespace vst3host
