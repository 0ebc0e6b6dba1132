// A native window opened in a parent of a fake host on a private Xvfb.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pkg/ui/native/native.h"
#include "tests/support/x11/xvfb.h"

namespace nativetest {

using namespace norvan::native;

class X11Test : public ::testing::Test {
 protected:
  virtual testx11::XvfbOptions serverOptions() const { return {}; }

  void SetUp() override {
    server = testx11::Xvfb::Start(serverOptions());
    ASSERT_TRUE(server) << "Xvfb did not start";
    host = std::make_unique<testx11::Host>(server->Display());
    ASSERT_TRUE(host->Ok());
  }
  void TearDown() override {
    for (auto& w : windows) w->Close();
    windows.clear();
    host.reset();
    server.reset();
  }

  // Opens a child of `parent` that records every event; `used` is what the
  // handler answers.
  std::shared_ptr<Window> open(uint32_t parent, int width = 339, int height = 229, uint32_t input = 3) {
    auto w = Open("X11EmbedWindowID", parent,
                  {.Size = {width, height},
                   .Title = "Thrumbo Editor",
                   .Input = input,
                   .Handler = [this](Window&, const Event& e) {
                     events.push_back(e);
                     return used;
                   }});
    EXPECT_TRUE(w.has_value()) << w.error().Text();
    if (!w) return nullptr;
    windows.push_back(*w);
    settle(**w);  // mapped before the host sets focus or reads pixels
    return *w;
  }

  // Requests of the two clients are ordered only within each: a round trip
  // on the window's connection, then on the host's, and both are processed.
  void settle(Window& w) {
    w.Alive();
    host->Sync();
  }

  // Lets the server process everything the host sent, then takes every event
  // the window has (bounded, so a fault cannot hang the test).
  int drain(Window& w) {
    host->Sync();
    int n = 0;
    while (n < 10000 && w.Pump()) ++n;
    return n;
  }

  std::vector<Event> take() { return std::exchange(events, {}); }
  std::vector<Event> ofKind(EventKind k) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.Kind == k) out.push_back(e);
    return out;
  }

  std::unique_ptr<testx11::Xvfb> server;
  std::unique_ptr<testx11::Host> host;
  std::vector<std::shared_ptr<Window>> windows;
  std::vector<Event> events;
  bool used = true;
};

}  // namespace nativetest
