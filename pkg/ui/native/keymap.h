// Keysym selection from the server's keyboard and modifier mappings, done
// with core requests only so the plug-in needs nothing beyond libxcb.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pkg/ui/native/native.h"

namespace norvan::native {

// X11 state bits.
inline constexpr uint16_t x11ShiftMask = 1, x11LockMask = 2, x11ControlMask = 4;

struct x11Keymap {
  uint32_t minKeycode = 0;
  uint32_t perCode = 0;
  std::vector<uint32_t> syms;  // perCode entries per keycode from minKeycode up
  uint16_t numLock = 0;        // state bit carrying Num_Lock, 0 if none
  uint16_t modeSwitch = 0;     // state bit carrying Mode_switch, 0 if none
  bool lockIsCaps = false;
  bool lockIsShift = false;

  uint32_t symbol(uint32_t code, uint32_t col) const;
  // rows[m] holds the keycodes of modifier m (Shift, Lock, Control, Mod1..Mod5).
  void setModifiers(const std::vector<std::vector<uint8_t>>& rows);
  uint32_t lookup(uint32_t code, uint32_t state) const;
};

std::pair<uint32_t, uint32_t> convertCase(uint32_t keysym);
uint32_t keysymRune(uint32_t keysym);
Key keysymKey(uint32_t keysym);

}  // namespace norvan::native
