// The host's side of editing: the component handler that a plug-in's editor
// reports its gestures to, applying each performed edit to the component as
// a host does — as a parameter change at the first sample of the next
// process block.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pkg/base/error.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/module.h"

namespace vst3host {

class EditingHost {
 public:
  struct Edit {
    ParamID id;
    double value;
  };

  // Becomes the instance's component handler; `react` (if any) also sees
  // every handler call, after the edit was queued.
  explicit EditingHost(Instance& inst, std::function<void(const ComponentHandler::Call&)> react = {});
  ~EditingHost();
  EditingHost(const EditingHost&) = delete;
  EditingHost& operator=(const EditingHost&) = delete;

  ComponentHandler& Handler() { return *handler_; }
  // Starts processing (setup, active, processing) with blocks of `frames`.
  Result<void> Start(double sampleRate, int32_t frames);
  // Queues an edit the host itself makes (a preset, a command line), to be
  // applied with the editor's.
  void Perform(ParamID id, double value) {
    std::lock_guard lock(mu_);
    pending_.push_back({id, value});
  }
  // Runs one block of silence that carries the edits performed since the
  // last call; false when there were none (no block is run then).
  Result<bool> ApplyPending();
  // The block last run, to read what the processor made of the edits.
  AudioBlock* LastBlock() { return block_.get(); }

 private:
  Instance& inst_;
  Ref<ComponentHandler> handler_;
  std::unique_ptr<AudioBlock> block_;
  int32_t frames_ = 0;
  std::mutex mu_;
  std::vector<Edit> pending_;
};

}  // namespace vst3host
