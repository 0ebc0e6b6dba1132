// The X11 backend behind native::Window: the display record shared by a top
// window and its popups, and the per-window record. Private to this package
// and its tests.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pkg/ui/native/keymap.h"
#include "pkg/ui/native/native.h"

namespace norvan::native {

inline constexpr uint32_t x11BaseEvents = 2269196;  // buttons, button motion, exposure, structure, focus
inline constexpr uint32_t x11InputEvents = 115;     // keys, crossing, pointer motion
inline constexpr uint32_t x11PopupEvents = 32847;
inline constexpr size_t x11EchoLimit = 8;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool alive() = 0;
  virtual bool capture() = 0;
  virtual void close() = 0;
  virtual Result<std::shared_ptr<Window>> openPopup(const std::shared_ptr<Window>& owner, const PopupOptions& o) = 0;
  virtual Result<> present(const pixfmt::Image& image, Rect changed) = 0;
  virtual int pump(int limit) = 0;
  virtual void releaseCapture() = 0;
  virtual Result<> resize(int width, int height) = 0;
  virtual void setInput(uint32_t mask) = 0;
  virtual uint32_t xid() const = 0;
  virtual Stats stats() const = 0;
};

struct x11HeldKey {
  bool forwarded = false;
  bool down = false;
  uint32_t target = 0;
  uint32_t child = 0;
  uint32_t mask = 0;
};

struct x11KeyID {
  bool press = false;
  uint32_t code = 0;
  uint32_t time = 0;
};

class X11Window;

struct EventFree {
  void operator()(void* p) const { free(p); }
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, EventFree>;

struct x11Display {
  xcb_connection_t* conn = nullptr;
  const xcb_screen_t* screen = nullptr;
  pixfmt::Visual visual;
  uint32_t visualID = 0;
  uint8_t depth = 0;
  uint32_t colormap = 0;
  uint32_t maxRequestUnits = 0;
  int64_t maxRows = 0;
  x11Keymap keymap;
  struct {
    uint32_t embed = 0, embedInfo = 0, clipboard = 0, utf8 = 0, paste = 0, wmName = 39;
  } atoms;
  std::unordered_map<uint32_t, X11Window*> windows;
  std::array<x11HeldKey, 256> keys{};
  x11KeyID lastKey;
  bool haveLastKey = false;
  std::deque<x11KeyID> echoes;
  // One event taken early to tell an auto-repeat pair from a real release.
  EventPtr pending;
  // The connection failed or a reply went missing: no request is sent any more.
  bool broken = false;

  ~x11Display();
  bool usable();
  Result<> loadKeymap();
  bool takeEcho(const x11KeyID& id);
  void addEcho(const x11KeyID& id);
};

class X11Window final : public Backend {
 public:
  X11Window(std::shared_ptr<x11Display> display, bool isPopup) : d(std::move(display)), popup(isPopup) {}

  bool alive() override;
  bool capture() override;
  void close() override;
  Result<std::shared_ptr<Window>> openPopup(const std::shared_ptr<Window>& owner, const PopupOptions& o) override;
  Result<> present(const pixfmt::Image& image, Rect changed) override;
  int pump(int limit) override;
  void releaseCapture() override;
  Result<> resize(int width, int height) override;
  void setInput(uint32_t mask) override;
  uint32_t xid() const override { return dead ? 0 : id; }
  Stats stats() const override { return st; }

  Result<> openChild(uint32_t parent, const Options& o);

  std::shared_ptr<x11Display> d;
  std::weak_ptr<Window> w;
  uint32_t id = 0;
  uint32_t gc = 0;
  int width = 0, height = 0;
  uint32_t input = 0;
  bool dead = false;
  bool popup = false;
  std::vector<std::shared_ptr<Window>> popups;
  std::vector<uint8_t> frame;
  bool frameOK = false;
  uint32_t embedder = 0;
  X11Window* ownerX = nullptr;   // popups: the owner's record
  uint32_t ownColormap = 0;      // popups: a colormap created for the visual
  bool destroyedSent = false;
  uint32_t captureButton = 0;    // button held when the pointer was grabbed
  uint32_t lastPressButton = 0;
  Stats st;

 private:
  bool deliver(const Event& e);
  bool deliverKind(EventKind kind);
  void loseCapture();
  void put(int y0, int y1);
  EventPtr takeEvent(bool& roundTripDone);
  void handle(const xcb_generic_event_t* ev);
  void key(const xcb_key_press_event_t* ev, bool press);
  struct Target {
    uint32_t target = 0, child = 0, mask = 0;
  };
  Target keyTarget();
  void forwardKey(bool press, const x11HeldKey& held, const xcb_key_press_event_t* ev);
  void sendRelease(uint32_t code, const x11HeldKey& held);
  void sendKeyEvent(const x11HeldKey& held, const xcb_key_press_event_t& out);
  void resetKeys();
  void markBroken();
  void setTitle(const std::string& title);
  Result<> createGC();
  X11Window* find(uint32_t xid) const;
};

}  // namespace norvan::native
