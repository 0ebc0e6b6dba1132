// The one X server fixture for window and editor tests.
//
//   auto server = testx11::Xvfb::Start({.depth = 24});   // own Xvfb, own display
//   testx11::Host host(server->Display());               // plays the host
//   uint32_t parent = host.CreateParent(400, 300);
//   ... open the editor in `parent` (DISPLAY is set to the server) ...
//   host.MovePointer(10, 10); host.Button(1, true); host.Sync();
//   ... pump the editor's window ...
//   auto px = host.GetImage(child, 0, 0, 4, 4);           // server pixels
//   server->Kill();                                       // mid-test, if wanted
//
// The server runs on a free display chosen by Xvfb itself (-displayfd), is
// stopped by its pid when the fixture goes, and dies with the test process.
// The Host connection is a second client: it creates parent windows, drives
// input with XTest and reads pixels back with GetImage.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testx11 {

struct XvfbOptions {
  int depth = 24;  // 24 or 16: the screen's root depth
  int width = 1024;
  int height = 768;
};

class Xvfb {
 public:
  // Starts a server and sets DISPLAY to it; null (with a message on stderr)
  // when Xvfb is missing or does not come up in time.
  static std::unique_ptr<Xvfb> Start(XvfbOptions options = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& Display() const { return display_; }
  pid_t Pid() const { return pid_; }
  // Kills the server now (SIGKILL) and reaps it.
  void Kill();

 private:
  Xvfb() = default;
  pid_t pid_ = -1;
  std::string display_;
};

struct FreeDeleter {
  void operator()(void* p) const;
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

class Host {
 public:
  explicit Host(const std::string& display);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Ok() const { return conn_ != nullptr && xcb_connection_has_error(conn_) == 0; }
  xcb_connection_t* Conn() const { return conn_; }
  const xcb_screen_t* Screen() const { return screen_; }
  uint32_t Root() const { return screen_->root; }

  // A mapped top-level window at (x, y) selecting `eventMask` (by default
  // keys and structure changes of itself and its children). With depth 32 it
  // uses a 32-bit TrueColor visual and colormap; 0 if the server has none.
  uint32_t CreateParent(int width, int height, uint32_t eventMask = kDefaultMask, int x = 0, int y = 0,
                        int depth = 0);
  static constexpr uint32_t kDefaultMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                           XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  void Destroy(uint32_t window);
  // One round trip: every request of this connection so far is processed.
  void Sync();

  // XTest input; coordinates are root coordinates.
  void MovePointer(int x, int y);
  void Button(int button, bool press);
  void Key(uint8_t keycode, bool press);
  // The first keycode whose column 0 is `keysym`, 0 if none.
  uint8_t KeycodeFor(uint32_t keysym);

  // ZPixmap bytes of a rectangle of a window, rows as the server pads them.
  std::vector<uint8_t> GetImage(uint32_t window, int x, int y, int width, int height);
  // One pixel value (the low BitsPerPixel bits) read back from the server.
  uint32_t Pixel(uint32_t window, int x, int y);

  // The next event on this connection that satisfies `match`, waiting at
  // most `timeout`; null when none came.
  EventPtr WaitEvent(const std::function<bool(const xcb_generic_event_t*)>& match,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Events already received, without waiting, after a Sync.
  std::vector<EventPtr> DrainEvents();

 private:
  xcb_connection_t* conn_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
};

}  // namespace testx11
