// Drives the fault-probe module through the host harness: every entry
// handler whose processor hook throws answers its fault value and writes
// exactly one panic line, and the instance stays usable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/bundle/bundle_fixture.h"
#include "tests/support/host/stderr_capture.h"
#include "tools/vst3-host/module.h"

namespace {

using testsupport::CountOf;
using testsupport::StderrCapture;

class FaultProbe : public testsupport::BundleTest {
 protected:
  FaultProbe() : BundleTest(FAULT_PROBE_BUNDLE) {}
  void SetUp() override {
    BundleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(classes_.size(), 2u);
    probe_ = classes_[0].cid;
    failing_ = classes_[1].cid;
    ASSERT_EQ(classes_[0].name, "Fault Probe");
  }

  std::array<uint8_t, 16> probe_{}, failing_{};
};

TEST_F(FaultProbe, EveryHandlerAnswersItsFaultValueWithOneLogLine) {
  auto made = factory_->CreateInstance(probe_);
  ASSERT_TRUE(made) << made.error().Text();
  vst3host::Instance inst = std::move(*made);
  ASSERT_TRUE(inst.Initialize());
  ASSERT_TRUE(inst.Start(48000, 64));
  ASSERT_EQ(inst.SetParamNormalized(0, 1.0), kResultOk);  // arm

  IComponent* comp = inst.component().get();
  auto* cv = inst.component().vt();
  IAudioProcessor* ap = inst.processor().get();
  auto* av = inst.processor().vt();
  IEditController* ec = inst.controller().get();
  auto* ev = inst.controller().vt();
  vst3host::AudioBlock block({2}, {2}, 64);
  BusInfo bus{};
  SpeakerArrangement arr = 3;
  ProcessSetup setup{kRealtime, kSample32, 64, 48000};
  ParameterInfo pinfo{};
  String128 text{};
  ParamValue value = 0;
  auto result = [](const vst3host::Result<void>& r) -> double {
    return r ? kResultOk : vst3host::CallResult(r.error()).value_or(-99);
  };
  auto resultOf = [](const auto& r) -> double { return r ? kResultOk : vst3host::CallResult(r.error()).value_or(-99); };

  struct Case {
    const char* label;
    std::function<double()> call;
    double fault;
    const char* site;  // the observer sees every call first, so it throws first
  } cases[] = {
      {"ComponentInitialize", [&] { return cv->initialize(comp, nullptr); }, kInternalError, "IComponent.initialize"},
      {"ComponentSetIoMode", [&] { return cv->setIoMode(comp, kSimple); }, kResultFalse, "IComponent.setIoMode"},
      {"ComponentGetBusCount", [&] { return cv->getBusCount(comp, kAudio, kInput); }, 0, "IComponent.getBusCount"},
      {"ComponentGetBusInfo", [&] { return cv->getBusInfo(comp, kAudio, kInput, 0, &bus); }, kResultFalse,
       "IComponent.getBusInfo"},
      {"ComponentActivateBus", [&] { return cv->activateBus(comp, kAudio, kInput, 0, 1); }, kResultFalse,
       "IComponent.activateBus"},
      {"ComponentSetActive", [&] { return cv->setActive(comp, 1); }, kResultFalse, "IComponent.setActive"},
      {"ComponentSetState", [&] { return result(inst.SetState({1, 2, 3})); }, kResultFalse, "IComponent.setState"},
      {"ComponentGetState", [&] { return resultOf(inst.GetState()); }, kResultFalse, "IComponent.getState"},
      {"AudioSetBusArrangements", [&] { return av->setBusArrangements(ap, &arr, 1, &arr, 1); }, kResultFalse,
       "IAudioProcessor.setBusArrangements"},
      {"AudioGetBusArrangement", [&] { return av->getBusArrangement(ap, kOutput, 0, &arr); }, kResultFalse,
       "IAudioProcessor.getBusArrangement"},
      {"AudioCanProcessSampleSize", [&] { return av->canProcessSampleSize(ap, kSample32); }, kResultFalse,
       "IAudioProcessor.canProcessSampleSize"},
      {"AudioGetLatencySamples", [&] { return av->getLatencySamples(ap); }, 0, "IAudioProcessor.getLatencySamples"},
      {"AudioSetupProcessing", [&] { return av->setupProcessing(ap, &setup); }, kResultFalse,
       "IAudioProcessor.setupProcessing"},
      {"AudioProcess", [&] { return av->process(ap, &block.Data(64)); }, kResultOk, "IAudioProcessor.process"},
      {"AudioGetTailSamples", [&] { return av->getTailSamples(ap); }, 0, "IAudioProcessor.getTailSamples"},
      {"EditControllerSetComponentState", [&] { return result(inst.SetComponentState({1})); }, kResultFalse,
       "IEditController.setComponentState"},
      {"EditControllerSetState", [&] { return result(inst.SetControllerState({1})); }, kResultFalse,
       "IEditController.setState"},
      {"EditControllerGetState", [&] { return resultOf(inst.GetControllerState()); }, kResultFalse,
       "IEditController.getState"},
      {"EditControllerGetParameterCount", [&] { return ev->getParameterCount(ec); }, 0,
       "IEditController.getParameterCount"},
      {"EditControllerGetParameterInfo", [&] { return ev->getParameterInfo(ec, 0, &pinfo); }, kResultFalse,
       "IEditController.getParameterInfo"},
      {"EditControllerGetParamStringByValue", [&] { return ev->getParamStringByValue(ec, 0, 0.5, text); },
       kResultFalse, "IEditController.getParamStringByValue"},
      {"EditControllerGetParamValueByString", [&] { return ev->getParamValueByString(ec, 0, text, &value); },
       kResultFalse, "IEditController.getParamValueByString"},
      {"EditControllerNormalizedParamToPlain", [&] { return ev->normalizedParamToPlain(ec, 0, 0.25); }, 0.0,
       "IEditController.normalizedParamToPlain"},
      {"EditControllerPlainParamToNormalized", [&] { return ev->plainParamToNormalized(ec, 0, 0.25); }, 0.0,
       "IEditController.plainParamToNormalized"},
      {"EditControllerGetParamNormalized", [&] { return ev->getParamNormalized(ec, 0); }, 0.0,
       "IEditController.getParamNormalized"},
      {"EditControllerSetParamNormalized", [&] { return ev->setParamNormalized(ec, 0, 1.0); }, kResultFalse,
       "IEditController.setParamNormalized"},
      {"EditControllerSetComponentHandler", [&] { return ev->setComponentHandler(ec, nullptr); }, kResultFalse,
       "IEditController.setComponentHandler"},
      {"EditControllerCreateView", [&] { return ev->createView(ec, "editor") == nullptr ? 0.0 : 1.0; }, 0.0,
       "IEditController.createView"},
      {"AudioSetProcessing", [&] { return av->setProcessing(ap, 0); }, kResultFalse, "IAudioProcessor.setProcessing"},
      {"ComponentTerminate", [&] { return cv->terminate(comp); }, kResultFalse, "IComponent.terminate"},
  };
  for (int round = 0; round < 2; ++round) {  // no poisoning: the second round faults the same way
    for (const auto& c : cases) {
      StderrCapture err;
      const double got = c.call();
      const std::string log = err.Take();
      EXPECT_EQ(got, c.fault) << c.label;
      EXPECT_EQ(CountOf(log, "norvan: panic in "), 1) << c.label << "\n" << log;
      const std::string head = std::string("norvan: panic in ") + c.label + ": probe fault in " + c.site + "\n";
      EXPECT_EQ(log.rfind(head, 0), 0u) << log;
      // The stack is the thrower's, inside the module, with its hidden names.
      EXPECT_NE(log.find("(anonymous namespace)::probeProcessor::"), std::string::npos) << log;
    }
  }

  // The final release terminates through the barrier as well.
  StderrCapture err;
  inst = vst3host::Instance(nullptr, vst3host::Ptr<IComponent>());
  const std::string log = err.Take();
  EXPECT_EQ(CountOf(log, "norvan: panic in ReleaseComponent: probe fault in IComponent.terminate\n"), 1) << log;
}

// A block cut short by a fault leaves silence in the host's buffers, not
// what they held before; the result stays kResultOk. The silence flags stay
// as the host set them: no block writes them, so a host that keeps its bus
// records from block to block never finds a later block marked silent by an
// earlier fault.
TEST_F(FaultProbe, AFaultInProcessLeavesSilentOutputs) {
  vst3host::Instance inst = NewInstanceOf(probe_);
  ASSERT_TRUE(inst.Start(48000, 64));
  ASSERT_EQ(inst.SetParamNormalized(0, 1.0), kResultOk);  // arm
  vst3host::AudioBlock block({2}, {2}, 64);
  block.FillInputs([](int, int) { return 0.5f; });
  block.FillOutputs(7.0f);
  ProcessData& data = block.Data(64);
  data.outputs[0].silenceFlags = 0;
  StderrCapture err;
  EXPECT_EQ(inst.processor().vt()->process(inst.processor().get(), &data), kResultOk);
  EXPECT_EQ(CountOf(err.Take(), "norvan: panic in AudioProcess: probe fault in "), 1);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block.Out(0, c)[i], 0.0f) << "channel " << c << " sample " << i;
  EXPECT_EQ(data.outputs[0].silenceFlags, 0u);

  // A block that runs normally on the same records (here an instance that
  // is not armed, which leaves the buffers as they are) finds no flag
  // claiming that what the buffers hold is silence.
  vst3host::Instance calm = NewInstanceOf(probe_);
  ASSERT_TRUE(calm.Start(48000, 64));
  block.FillOutputs(7.0f);
  ProcessData& next = block.Data(64);
  StderrCapture calmErr;
  EXPECT_EQ(calm.processor().vt()->process(calm.processor().get(), &next), kResultOk);
  EXPECT_EQ(calmErr.Take(), "");
  EXPECT_EQ(block.Out(0, 1)[63], 7.0f);
  EXPECT_EQ(next.outputs[0].silenceFlags, 0u);
}

TEST_F(FaultProbe, FailingProcessorCreationIsNoInterface) {
  void* obj = reinterpret_cast<void*>(1);
  StderrCapture err;
  EXPECT_EQ(factory_->CreateRaw(failing_.data(), IID_IComponent, &obj), kNoInterface);
  const std::string log = err.Take();
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(log.rfind("norvan: panic in CreateInstance: probe fault in CreateProcessor\n", 0), 0u) << log;
  EXPECT_EQ(CountOf(log, "norvan: panic in "), 1);
  // The factory keeps working.
  auto made = factory_->CreateInstance(probe_);
  EXPECT_TRUE(made) << made.error().Text();
}

}  // namespace
