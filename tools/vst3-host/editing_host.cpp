/*
 * Passes edits from a plug-in's editor, or from the host, on to the processor. Handler calls and
 * Perform fill one queue under mu_; ApplyPending empties it into a single silent block, which
 * exists once Start has succeeded.
 */
#include "tools/vst3-host/editing_host.h"

#include <algorithm>
#include <utility>

namespace vst3host {

EditingHost::EditingHost(Instance& inst, std::function<void(const ComponentHandler::Call&)> react)
    : inst_(inst), handler_(MakeRef<ComponentHandler>()) {
  handler_->OnCall([this, react = std::move(react)](const ComponentHandler::Call& c) {
    if (c.kind == ComponentHandler::Kind::PerformEdit) {
      std::lock_guard lock(mu_);
      pending_.push_back({c.id, c.value});
    }
    if (react) react(c);
  });
  (void)inst_.SetComponentHandler(handler_->AsHandler());
}

EditingHost::~EditingHost() {
  // Cleared first because the callback captures this, while a plug-in may keep its reference to
  // the handler longer.
  handler_->OnCall(nullptr);
  (void)inst_.SetComponentHandler(nullptr);
}

Result<void> EditingHost::Start(double sampleRate, int32_t frames) {
  auto in = inst_.AudioChannels(kInput);
  if (!in) return norvan::Fail(in.error());
  auto out = inst_.AudioChannels(kOutput);
  if (!out) return norvan::Fail(out.error());
  if (auto r = inst_.Start(sampleRate, frames); !r) return r;
  block_ = std::make_unique<AudioBlock>(*in, *out, frames);
  frames_ = frames;
  return {};
}

Result<bool> EditingHost::ApplyPending() {
  std::vector<Edit> edits;
  {
    std::lock_guard lock(mu_);
    // Swapping keeps the lock short and leaves it free during Process, so an edit reported from
    // there can be queued without deadlock.
    edits.swap(pending_);
  }
  if (edits.empty() || !block_) return false;
  block_->InputChanges().Clear();
  block_->FillInputs([](int, int) { return 0.0f; });
  // One point per parameter at the block's start: the last value performed.
  std::vector<Edit> last;
  for (const Edit& e : edits) {
    auto it = std::find_if(last.begin(), last.end(), [&](const Edit& l) { return l.id == e.id; });
    if (it == last.end()) {
      last.push_back(e);
    } else {
      // Edits of 0.2, 0.5 and 0.7 to one parameter leave the single value 0.7.
      it->value = e.value;
    }
  }
  for (const Edit& e : last) block_->InputChanges().Add(e.id, 0, e.value);
  const tresult r = inst_.Process(block_->Data(frames_));
  block_->InputChanges().Clear();
  if (r != kResultOk) return norvan::Fail(CallError("process", r));
  return true;
}

}  // namespace vst3host
