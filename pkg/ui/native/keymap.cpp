#include "pkg/ui/native/keymap.h"

namespace norvan::native {

namespace {
constexpr uint32_t XK_Caps_Lock = 0xFFE5, XK_Shift_Lock = 0xFFE6, XK_Num_Lock = 0xFF7F, XK_Mode_switch = 0xFF7E;

bool isKeypad(uint32_t k) { return k >= 0xFF80 && k <= 0xFFBD; }
}  // namespace

uint32_t x11Keymap::symbol(uint32_t code, uint32_t col) const {
  if (code < minKeycode || col >= perCode) return 0;
  const uint64_t i = uint64_t{code - minKeycode} * perCode + col;
  return i < syms.size() ? syms[i] : 0;
}

void x11Keymap::setModifiers(const std::vector<std::vector<uint8_t>>& rows) {
  numLock = modeSwitch = 0;
  lockIsCaps = lockIsShift = false;
  for (size_t m = 0; m < rows.size() && m < 8; ++m)
    for (uint8_t code : rows[m]) {
      if (code == 0) continue;
      for (uint32_t col = 0; col < perCode; ++col) {
        const uint32_t s = symbol(code, col);
        if (m == 1) {
          if (s == XK_Caps_Lock) lockIsCaps = true;
          if (s == XK_Shift_Lock) lockIsShift = true;
        } else if (m >= 3) {
          if (s == XK_Num_Lock) numLock = static_cast<uint16_t>(1u << m);
          if (s == XK_Mode_switch) modeSwitch = static_cast<uint16_t>(1u << m);
        }
      }
    }
}

std::pair<uint32_t, uint32_t> convertCase(uint32_t k) {
  if ((k >= 0x41 && k <= 0x5A) || (k >= 0xC0 && k <= 0xD6) || (k >= 0xD8 && k <= 0xDE)) return {k + 32, k};
  if ((k >= 0x61 && k <= 0x7A) || (k >= 0xE0 && k <= 0xFE && k != 0xF7)) return {k, k - 32};
  if (k >= 0x1000041 && k <= 0x100005A) return {k + 32, k};
  if (k >= 0x1000061 && k <= 0x100007A) return {k, k - 32};
  return {k, k};
}

uint32_t x11Keymap::lookup(uint32_t code, uint32_t state) const {
  uint32_t col = 0;
  if (modeSwitch != 0 && (state & modeSwitch) != 0 && (symbol(code, 2) != 0 || symbol(code, 3) != 0)) col = 2;
  uint32_t lower = symbol(code, col), upper = symbol(code, col + 1);
  if (upper == 0) {
    const auto [l, u] = convertCase(lower);
    if (l == u) {
      upper = lower;
    } else {
      lower = l;
      upper = u;
    }
  }
  const bool shift = (state & x11ShiftMask) != 0, lock = (state & x11LockMask) != 0;
  if (numLock != 0 && (state & numLock) != 0 && isKeypad(upper)) {
    if (shift || (lock && lockIsShift)) return lower;
    return upper;
  }
  if (!shift && !lock) return lower;
  if (lock && !shift && lockIsCaps) return convertCase(lower).second;
  if (shift && lock && lockIsCaps) return convertCase(upper).second;
  if (shift) return upper;
  if (lock && lockIsShift) return upper;
  return lower;
}

uint32_t keysymRune(uint32_t k) {
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return k;
  if (k >= 0x1000100 && k <= 0x110FFFF) return k - 0x1000000;
  switch (k) {
    case 0x20AC: return 0x20AC;  // EuroSign
    case 0xFF80: return ' ';     // KP_Space
    case 0xFFAA: return '*';
    case 0xFFAB: return '+';
    case 0xFFAC: return ',';
    case 0xFFAD: return '-';
    case 0xFFAE: return '.';
    case 0xFFAF: return '/';
    default: break;
  }
  if (k >= 0xFFB0 && k <= 0xFFB9) return '0' + (k - 0xFFB0);
  return 0;
}

Key keysymKey(uint32_t k) {
  switch (k) {
    case 0x20: return KeySpace;
    case 0xFE20: return KeyBackTab;
    case 0xFF08: return KeyBackspace;
    case 0xFF09: return KeyTab;
    case 0xFF0D: case 0xFF8D: return KeyEnter;
    case 0xFF1B: return KeyEscape;
    case 0xFF50: case 0xFF95: return KeyHome;
    case 0xFF51: case 0xFF96: return KeyLeft;
    case 0xFF52: case 0xFF97: return KeyUp;
    case 0xFF53: case 0xFF98: return KeyRight;
    case 0xFF54: case 0xFF99: return KeyDown;
    case 0xFF55: case 0xFF9A: return KeyPageUp;
    case 0xFF56: case 0xFF9B: return KeyPageDown;
    case 0xFF57: case 0xFF9C: return KeyEnd;
    case 0xFF63: case 0xFF9E: return KeyInsert;
    case 0xFFFF: case 0xFF9F: return KeyDelete;
    default: break;
  }
  if (k >= 0xFFBE && k <= 0xFFC9) return static_cast<Key>(KeyF1 + (k - 0xFFBE));
  return KeyNone;
}

}  // namespace norvan::native
