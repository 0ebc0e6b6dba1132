/*
 * Builds a program-change parameter from a list of named programs and routes each selection to the
 * apply function. One atomic word joins the controller and audio paths: its top bit marks
 * processing, and its low 31 bits hold a waiting program as index plus one, with 0 for none. A
 * selection made while that bit is clear is applied at once; otherwise it waits in the word until
 * ApplyPending takes it at a block. Both routes end in ApplyIndex, which compares against the
 * parameter, so the parameter doubles as the record of the current program.
 */
#include "pkg/plugin/programs.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/utf16.h"
#include "pkg/vst3/errors.h"

namespace norvan::programs {

Result<std::unique_ptr<FactoryPrograms>> FactoryPrograms::New(framework::FactoryProgramProvider& provider,
                                                              param::Registry* registry) {
  // The lambda keeps this raw pointer, so the provider must outlive the returned object.
  framework::FactoryProgramProvider* p = &provider;
  return New(provider.FactoryPrograms(), [p](int32_t index) { p->ApplyFactoryProgram(index); }, registry);
}

Result<std::unique_ptr<FactoryPrograms>> FactoryPrograms::New(const FactoryProgramList& list, ApplyFunc apply,
                                                              param::Registry* registry) {
  const size_t count = list.Names.size();
  // An empty list fails here too, since no DefaultIndex of 0 or more is below a count of 0. The
  // count limit keeps each index within int32_t and, once one is added, within the 31 pending
  // bits.
  if (registry == nullptr || list.ID < 0 || list.Name.empty() ||
      count > static_cast<size_t>(std::numeric_limits<int32_t>::max()) || list.DefaultIndex < 0 ||
      static_cast<size_t>(list.DefaultIndex) >= count) {
    return Fail(vst3::ErrInvalidArgument.Wrap("invalid factory program list"));
  }
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<FactoryPrograms> fp(new FactoryPrograms());
  fp->list_ = list;  // our own copy of the names
  std::vector<param::ChoiceOption> options;
  options.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (fp->list_.Names[i].empty()) {
      return Fail(vst3::ErrInvalidArgument.Wrap("empty name for factory program " + std::to_string(i)));
    }
    // Each option's plain value is its own index, so denormalizing the parameter gives a program
    // number directly.
    options.push_back({static_cast<double>(i), fp->list_.Names[i], {}});
  }
  // With one program the range is 0 … 0, which the builder reports as
  // invalid; the parameter is still what the host needs, so the result of
  // validation is deliberately not consulted.
  std::shared_ptr<param::Parameter> parameter = param::Choice(list.ParameterID, "Program", std::move(options))
                                                    .Default(list.DefaultIndex)
                                                    .AddFlags(param::IsProgramChange)
                                                    .Build();
  if (auto r = registry->Add({parameter}); !r) {
    return Fail(r.error().Wrap("register factory program parameter"));
  }
  fp->parameter_ = parameter.get();  // the registry keeps it alive
  fp->apply_ = std::move(apply);
  return fp;
}

std::optional<int32_t> FactoryPrograms::Index(double normalized) const {
  if (!std::isfinite(normalized)) return std::nullopt;
  // Denormalize clamps to the list's range, so the truncation cannot overflow.
  return static_cast<int32_t>(parameter_->Denormalize(normalized));
}

void FactoryPrograms::ApplyIndex(int32_t index) {
  const auto current = static_cast<int32_t>(parameter_->Denormalize(parameter_->GetNormalized()));
  // Reselecting the current program does nothing, so edits made since it was applied are not
  // reset.
  if (index == current) return;
  if (apply_) apply_(index);
  parameter_->SetPlain(index);
}

Result<> FactoryPrograms::SelectFromController(double normalized) {
  const std::optional<int32_t> index = Index(normalized);
  if (!index) return Fail(vst3::ErrInvalidArgument);
  // Adding one keeps program 0 distinct from "nothing pending": program 2 is stored as 3, or as
  // 0x80000003 while processing.
  const uint32_t pending = static_cast<uint32_t>(*index) + 1;
  uint32_t seen = selection_.load(std::memory_order_acquire);
  for (;;) {
    // A failed exchange reloads seen, so the loop decides again which thread applies the program
    // if processing started or stopped meanwhile.
    if (seen & programsRunning) {
      // The audio thread applies it; a newer selection replaces an older one.
      if (selection_.compare_exchange_weak(seen, pending | programsRunning, std::memory_order_acq_rel)) return {};
    } else if (selection_.compare_exchange_weak(seen, 0, std::memory_order_acq_rel)) {
      // The exchange with 0 has just discarded any selection left over from earlier processing, so
      // it cannot later override this one.
      ApplyIndex(*index);
      return {};
    }
  }
}

void FactoryPrograms::ApplyPending(std::span<const process::ParameterChange> changes) {
  uint32_t seen = selection_.load(std::memory_order_acquire);
  const uint32_t pending = seen & programsPendingMask;
  if (pending == 0) return;
  bool hostSelectedOther = false;
  for (const process::ParameterChange& c : changes) {
    if (c.ParamID != list_.ParameterID) continue;
    const std::optional<int32_t> j = Index(c.Value);
    if (!j) continue;
    if (static_cast<uint32_t>(*j) + 1 == pending) {
      // The host's own change in this block applies the same program.
      selection_.compare_exchange_strong(seen, seen & programsRunning, std::memory_order_acq_rel);
      return;
    }
    // The scan goes on, because a later change in the block may still match: with program 2
    // pending, changes to 0 and then 2 end in the match above.
    hostSelectedOther = true;
  }
  if (hostSelectedOther) return;  // kept for a later block
  // Claims the selection before applying it. If the word has changed since it was read, nothing is
  // applied now and the next block looks at the new value.
  if (selection_.compare_exchange_strong(seen, seen & programsRunning, std::memory_order_acq_rel)) {
    ApplyIndex(static_cast<int32_t>(pending - 1));
  }
}

void FactoryPrograms::ApplyFromAutomation(double normalized) {
  if (const std::optional<int32_t> index = Index(normalized)) ApplyIndex(*index);
}

// Touches the top bit alone, so a selection still pending when processing stops stays in the word.
void FactoryPrograms::SetProcessing(bool processing) {
  if (processing) {
    selection_.fetch_or(programsRunning, std::memory_order_acq_rel);
  } else {
    selection_.fetch_and(programsPendingMask, std::memory_order_acq_rel);
  }
}

void FactoryPrograms::DropPending() { selection_.fetch_and(programsRunning, std::memory_order_acq_rel); }

tresult FactoryPrograms::FillListInfo(ProgramListInfo* info) const {
  if (info == nullptr) return kResultFalse;
  // Zeroes the whole host record first, so whatever the writes below leave out reads as zero.
  std::memset(info, 0, sizeof *info);
  info->id = list_.ID;
  info->programCount = static_cast<int32_t>(list_.Names.size());
  controller::putUTF16(info->name, list_.Name);
  return kResultOk;
}

tresult FactoryPrograms::FillProgramName(int32_t listId, int32_t programIndex, TChar* name) const {
  if (name == nullptr || listId != list_.ID || programIndex < 0 ||
      static_cast<size_t>(programIndex) >= list_.Names.size()) {
    return kResultFalse;
  }
  controller::putUTF16(name, list_.Names[static_cast<size_t>(programIndex)]);
  return kResultOk;
}

}  // namespace norvan::programs
