// Keysym selection on hand-made keyboard tables.
#include "pkg/ui/native/keymap.h"

#include <gtest/gtest.h>

namespace {

using namespace norvan::native;

// Latin-1 keysyms equal their character codes, so upper and lower case letters lie 0x20 apart:
// XK_a is 0x61, XK_A is 0x41.
constexpr uint32_t XK_a = 0x61, XK_A = 0x41, XK_1 = 0x31, XK_exclam = 0x21, XK_KP_End = 0xFF9C, XK_KP_1 = 0xFFB1,
                   XK_Caps_Lock = 0xFFE5, XK_Shift_Lock = 0xFFE6, XK_Num_Lock = 0xFF7F, XK_Mode_switch = 0xFF7E,
                   XK_adiaeresis = 0xE4, XK_Adiaeresis = 0xC4, XK_ssharp = 0xDF;

// Keycodes from 8, four columns each.
enum : uint32_t { kA = 8, kOne, kKP1, kCaps, kNum, kMode, kUml, kShiftLock, kUni, kSharp };

// Row order must follow the keycode enum, since a code's row starts at (code - minKeycode) *
// perCode: kKP1 is 10, so its symbols start at index 8. The lock and group fields are left to each
// test.
x11Keymap keymap() {
  x11Keymap m;
  m.minKeycode = 8;
  m.perCode = 4;
  // Columns 0 and 1 are the plain and shifted symbols, columns 2 and 3 the same pair for the
  // mode-switch group. A zero means no symbol there, which makes lookup derive the upper case or
  // fall back to the first group.
  m.syms = {
      XK_a,          0,          XK_adiaeresis, XK_Adiaeresis,  // a A ä Ä (upper derived)
      XK_1,          XK_exclam,  0,             0,
      XK_KP_End,     XK_KP_1,    0,             0,
      XK_Caps_Lock,  0,          0,             0,
      XK_Num_Lock,   0,          0,             0,
      XK_Mode_switch, 0,         0,             0,
      XK_adiaeresis, 0,          0,             0,
      XK_Shift_Lock, 0,          0,             0,
      0x1000061,     0,          0,             0,  // Unicode a
      XK_ssharp,     0,          0,             0,
  };
  return m;
}

// Modifier row n of the X map is state bit 1 << n, so Mod2 (row 4) is 16 and Mod3 (row 5) is 32.
constexpr uint32_t Shift = 1, Lock = 2, Control = 4, Mod2 = 16, Mod3 = 32;

TEST(KeymapTest, ModifierRowsFindLockNumLockAndModeSwitch) {
  x11Keymap m = keymap();
  std::vector<std::vector<uint8_t>> rows(8);
  // The trailing 0 is an empty slot, as in a server's map, whose rows are all padded to one
  // length.
  rows[1] = {kCaps, 0};
  rows[4] = {kNum};   // Mod2
  rows[5] = {kMode};  // Mod3
  m.setModifiers(rows);
  EXPECT_TRUE(m.lockIsCaps);
  EXPECT_FALSE(m.lockIsShift);
  EXPECT_EQ(m.numLock, Mod2);
  EXPECT_EQ(m.modeSwitch, Mod3);

  // The second call reuses the same map, so it also shows that setModifiers clears what an earlier
  // call found: lockIsCaps and numLock must both go back.
  rows[1] = {kShiftLock};
  rows[4] = {};
  rows[2] = {kNum};  // Control row: Num_Lock there does not count
  m.setModifiers(rows);
  EXPECT_FALSE(m.lockIsCaps);
  EXPECT_TRUE(m.lockIsShift);
  EXPECT_EQ(m.numLock, 0);
}

TEST(KeymapTest, LookupFollowsTheCoreSelectionRules) {
  // The fields are set by hand, so lookup is tested apart from setModifiers.
  x11Keymap caps = keymap();
  caps.lockIsCaps = true;
  caps.numLock = Mod2;
  caps.modeSwitch = Mod3;
  x11Keymap shiftLock = keymap();
  shiftLock.lockIsShift = true;
  shiftLock.numLock = Mod2;

  // One case binds m to the temporary keymap(). Brace initialisation of this aggregate extends the
  // temporary's life to that of the array; giving Case a constructor would leave the reference
  // dangling.
  struct Case {
    const char* name;
    const x11Keymap& m;
    uint32_t code, state, want;
  };
  // Num Lock picks the keypad's second column and Shift, or a Shift Lock in force, turns that
  // back: KP_1 becomes KP_End again. Code 7 lies below minKeycode, where an unsigned subtraction
  // would wrap, and code 200 would start at index 768 of a 40-entry table.
  const Case cases[] = {
      {"plain", caps, kA, 0, XK_a},
      {"shift derives the upper case", caps, kA, Shift, XK_A},
      {"caps lock", caps, kA, Lock, XK_A},
      {"caps lock with shift stays upper", caps, kA, Shift | Lock, XK_A},
      {"caps lock leaves digits", caps, kOne, Lock, XK_1},
      {"caps lock with shift on a digit", caps, kOne, Shift | Lock, XK_exclam},
      {"shift lock gives the second column", shiftLock, kOne, Lock, XK_exclam},
      {"shift lock and shift", shiftLock, kOne, Shift | Lock, XK_exclam},
      {"lock that is neither", keymap(), kA, Lock, XK_a},
      {"num lock picks the keypad digit", caps, kKP1, Mod2, XK_KP_1},
      {"num lock and shift give the function", caps, kKP1, Mod2 | Shift, XK_KP_End},
      {"keypad without num lock", caps, kKP1, 0, XK_KP_End},
      {"num lock with shift lock held", shiftLock, kKP1, Mod2 | Lock, XK_KP_End},
      {"mode switch group", caps, kA, Mod3, XK_adiaeresis},
      {"mode switch group, shift", caps, kA, Mod3 | Shift, XK_Adiaeresis},
      {"mode switch without a group falls back", caps, kOne, Mod3, XK_1},
      {"Latin-1 case from one column", caps, kUml, Shift, XK_Adiaeresis},
      {"Unicode ASCII letters", caps, kUni, Shift, 0x1000041},
      {"sharp s has no upper case", caps, kSharp, Shift, XK_ssharp},
      {"control does not change the keysym", caps, kA, Control, XK_a},
      {"below the first keycode", caps, 7, 0, 0},
      {"past the table", caps, 200, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.m.lookup(c.code, c.state), c.want) << c.name;
}

TEST(KeymapTest, CaseRunesAndKeys) {
  // The pair is (lower, upper) whichever case goes in.
  EXPECT_EQ(convertCase('A'), std::make_pair(uint32_t{'a'}, uint32_t{'A'}));
  EXPECT_EQ(convertCase('z'), std::make_pair(uint32_t{'z'}, uint32_t{'Z'}));
  // These two signs lie inside the Latin-1 letter ranges exactly 0x20 apart, so a plain offset
  // would wrongly pair them as one letter.
  EXPECT_EQ(convertCase(0xD7), std::make_pair(0xD7u, 0xD7u));  // multiplication sign
  EXPECT_EQ(convertCase(0xF7), std::make_pair(0xF7u, 0xF7u));  // division sign
  EXPECT_EQ(convertCase(0xDE), std::make_pair(0xFEu, 0xDEu));
  // Unicode keysyms are 0x1000000 plus the code point, and case conversion keeps that prefix.
  EXPECT_EQ(convertCase(0x100007A), std::make_pair(0x100007Au, 0x100005Au));

  struct Rune {
    uint32_t keysym, rune;
  };
  // A rune of 0 means no character. The Unicode form counts from 0x1000100 up to 0x110FFFF, the
  // last code point, so 0x1000041 gives none. Keypad symbols are 0xFF80 plus the ASCII code:
  // 0xFFAA - 0xFF80 is 0x2A, the asterisk.
  for (Rune r : {Rune{'a', 'a'}, {0x7E, 0x7E}, {0x7F, 0}, {0xA0, 0xA0}, {0xFF, 0xFF}, {0x1000100, 0x100},
                 {0x110FFFF, 0x10FFFF}, {0x1000041, 0}, {0x20AC, 0x20AC}, {0xFF80, ' '}, {0xFFAA, '*'},
                 {0xFFAF, '/'}, {0xFFB0, '0'}, {0xFFB9, '9'}, {0xFF0D, 0}})
    EXPECT_EQ(keysymRune(r.keysym), r.rune) << std::hex << r.keysym;

  struct K {
    uint32_t keysym;
    Key key;
  };
  // Main and keypad variants share one Key, such as 0xFF0D and 0xFF8D for Enter. Function keys run
  // in sequence from 0xFFBE, so F12 is 0xFFC9 and the next keysym is already KeyNone.
  for (K k : {K{0x20, KeySpace}, {0xFE20, KeyBackTab}, {0xFF08, KeyBackspace}, {0xFF09, KeyTab},
              {0xFF0D, KeyEnter}, {0xFF8D, KeyEnter}, {0xFF1B, KeyEscape}, {0xFF95, KeyHome}, {0xFF51, KeyLeft},
              {0xFF97, KeyUp}, {0xFF53, KeyRight}, {0xFF99, KeyDown}, {0xFF55, KeyPageUp}, {0xFF9B, KeyPageDown},
              {0xFF57, KeyEnd}, {0xFF9E, KeyInsert}, {0xFFFF, KeyDelete}, {0xFF9F, KeyDelete}, {0xFFBE, KeyF1},
              {0xFFC9, KeyF12}, {0xFFCA, KeyNone}, {'a', KeyNone}})
    EXPECT_EQ(keysymKey(k.keysym), k.key) << std::hex << k.keysym;
}

}  // namespace
