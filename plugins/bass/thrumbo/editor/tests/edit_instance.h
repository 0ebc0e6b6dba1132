// The instance side of the editor's parameter edits over a real processor:
// values stored and counted as the controller path does, notifications sent
// to the harness's component handler, as a host sees them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pkg/plugin/editor_parameters.h"
#include "pkg/plugin/services.h"
#include "plugins/bass/thrumbo/processor/processor.h"
#include "tools/vst3-host/host_objects.h"

namespace thrumbo::edittest {

struct editInstance final : norvan::controller::EditTarget {
  processor proc;
  norvan::controller::Services svc{&proc, nullptr};
  norvan::controller::HandlerSlot slot;
  vst3host::Ref<vst3host::ComponentHandler> host = vst3host::MakeRef<vst3host::ComponentHandler>();
  // Runs once, just before the next host notification: where a host may
  // call back into the editor.
  std::function<void()> onNotify;

  editInstance() { slot.Set(host->AsHandler()); }
  norvan::param::Registry* EditRegistry() override { return svc.Registry(); }
  norvan::Result<> EditSetParamNormalized(uint32_t id, double v) override { return svc.setParamNormalized(id, v); }
  const norvan::controller::HandlerSlot& EditHandler() override {
    if (auto f = std::exchange(onNotify, nullptr)) f();
    return slot;
  }
  std::vector<vst3host::ComponentHandler::Call> calls() const { return host->Calls(); }
  double normalized(uint32_t id) { return proc.GetParameters()->Get(id)->GetNormalized(); }
  // A host-side change, as setParamNormalized makes it.
  void hostSet(uint32_t id, double n) { ASSERT_TRUE(svc.SetParamNormalized(id, n)); }
  // The edits the host saw, e.g. "B1 P1 E1".
  std::string trace() const {
    using Kind = vst3host::ComponentHandler::Kind;
    std::string s;
    for (const auto& c : host->Calls()) {
      if (!s.empty()) s += ' ';
      s += c.kind == Kind::BeginEdit ? 'B' : c.kind == Kind::PerformEdit ? 'P' : c.kind == Kind::EndEdit ? 'E' : '?';
      s += std::to_string(c.id);
    }
    return s;
  }
};

}  // namespace thrumbo::edittest
