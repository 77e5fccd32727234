// The keyboard check and the key wait.

#include <gtest/gtest.h>

#include "tests/console/console_rig.h"

namespace quorvel::console::testing {
namespace {

namespace ck = platform::control_key;
// Whatever a default Settings holds. The tests below show that under this mask mouse keys and lone
// modifiers don't end a wait, while kAll lets mouse keys through.
const unsigned kDefaultMask = Settings{}.eventMask;
const unsigned kAll = static_cast<unsigned>(EventMask::All);

// The check during the run moves 'x' into the key buffer. The wait returns it before 'y', which is
// still in the console input, and does so without sleeping. Keys taken this way are not echoed.
TEST(KeyWait, AKeyTypedBeforeTheWaitEndsItAtOnce) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  rig.device.PushCharacter(u'x');
  rig.console->CheckKeyboard();  // during the run
  rig.device.PushCharacter(u'y');
  EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), Key::Char(u'x'));
  EXPECT_EQ(rig.device.sleeps, 0);
  EXPECT_EQ(rig.Row(0), "          ");  // not echoed
}

// A keyboard check takes one input record at most, and reads up to 32 records at once.
TEST(KeyboardCheck, TakesOneRecordAndReadsThirtyTwoAtOnce) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  for (int i = 0; i < 40; ++i) rig.device.PushKeyDown('A', u'a');
  rig.console->CheckKeyboard();
  // The first check reads 32 of the 40 records and leaves 8 in the device. The next 31 checks use
  // up the records already read, and only the 33rd check reads the last 8.
  EXPECT_EQ(rig.device.pendingInput(), 8u);
  for (int i = 0; i < 31; ++i) rig.console->CheckKeyboard();
  EXPECT_EQ(rig.device.pendingInput(), 8u);
  rig.console->CheckKeyboard();
  EXPECT_EQ(rig.device.pendingInput(), 0u);
}

// One record with a repeat count of 3 gives 'b' at each of three checks. PushCharacter adds a down
// and an up record for 'c', so five checks cover everything, and the up gives no key.
TEST(KeyboardCheck, ARepeatCountYieldsTheKeyAtEachReading) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  rig.device.PushKeyDown('B', u'b', 0, 3);
  rig.device.PushCharacter(u'c');
  for (int i = 0; i < 5; ++i) rig.console->CheckKeyboard();  // b b b, c down, c up
  for (char16_t expected : {u'b', u'b', u'b', u'c'}) {
    EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), Key::Char(expected));
  }
}

// Each check stores one key, and the buffer holds 49. The 50th to 60th keys are lost, so the first
// key, '!', is still the one returned.
TEST(KeyboardCheck, MoreThanFortyNineKeysKeepTheFirst) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  for (int i = 0; i < 60; ++i) {
    rig.device.PushKeyDown(0, static_cast<char16_t>(u'!' + i));
    rig.console->CheckKeyboard();
  }
  EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), Key::Char(u'!'));
}

// Under the default mask mouse keys and modifier keys alone never end the wait; a key
// typed later does (it arrives while the wait sleeps).
TEST(KeyWait, MouseKeysAndModifiersAloneNeverEndTheDefaultWait) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  rig.device.PushClick(1, 1);
  rig.console->CheckKeyboard();  // a click stored during the run
  rig.console->CheckKeyboard();
  rig.device.PushKey(vk::kShift, 0, ck::kShift);
  rig.device.PushKey(vk::kControl, 0, ck::kLeftCtrl);
  rig.device.PushKey(vk::kMenu, 0, ck::kLeftAlt);
  rig.device.PushKey(vk::kCapital, 0, ck::kCapsLock);
  rig.device.PushMouse(2, 2, platform::mouse::kRightButton, 0);
  rig.device.PushMouse(2, 2, 0x0078'0000u, platform::mouse::kWheeled);
  // The hook runs at each sleep of the wait. Enter arrives at the 30th sleep, so the wait has
  // slept exactly 30 times when it ends.
  rig.device.onSleep = [&](int sleeps) {
    if (sleeps == 30) rig.device.PushKey(vk::kReturn, u'\r');
  };
  EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), Key::Special(SpecialKey::Enter));
  EXPECT_EQ(rig.device.sleeps, 30);
}

// Ctrl+C is not a cancel: it decodes to PageDown, as in the decoder test, and no cancel is
// counted.
TEST(KeyWait, CtrlCEndsTheWaitLikeAnyKey) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  rig.device.PushKey('C', 0x03, ck::kLeftCtrl);
  EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), Key::Special(SpecialKey::PageDown));
  EXPECT_EQ(rig.events.cancels, 0);
}

// Each of these counts one cancel through RecordingEvents, which also skips exit procedures and
// requests a quit; the wait then returns no key.
TEST(KeyWait, AltCAndCtrlBreakCancelAndTheWaitReturnsNoKey) {
  struct Case {
    const char* name;
    void (*press)(platform::MemoryConsole&);
  };
  const Case cases[] = {
      {"Alt+C", [](platform::MemoryConsole& d) { d.PushAltC(); }},
      {"AltGr+C", [](platform::MemoryConsole& d) {
         d.PushKey('C', u'c', ck::kRightAlt | ck::kLeftCtrl);
       }},
      {"Alt+Shift+C with Num Lock",
       [](platform::MemoryConsole& d) {
         d.PushKeyDown(vk::kMenu, 0, ck::kLeftAlt | ck::kNumLock);
         d.PushKey('C', u'C', ck::kLeftAlt | ck::kShift | ck::kNumLock);
         d.PushKeyUp(vk::kMenu, 0, ck::kNumLock);
       }},
      {"Ctrl+Break", [](platform::MemoryConsole& d) { d.PressCtrlBreak(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig(5, 10, 5);
    rig.Prepared();
    rig.device.PushCharacter(u'k');  // already in the console input: read first
    c.press(rig.device);
    rig.device.onSleep = [&](int sleeps) {
      if (sleeps > 100) rig.device.PushCharacter(u'z');  // would end a wait that failed to cancel
    };
    // The first reading takes k (or, for Ctrl+Break, the break flag comes first).
    const auto first = rig.console->WaitForKey(kDefaultMask);
    if (first) {
      EXPECT_EQ(first, Key::Char(u'k'));
      EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), std::nullopt);
    }
    EXPECT_EQ(rig.events.cancels, 1);
    EXPECT_TRUE(rig.state.quitRequested());
  }
}

// With cancelKeys off these become stored keys and no cancel is counted. The break flag is
// returned as Key::Break before the Alt+C pushed ahead of it.
TEST(KeyboardCheck, CancelKeysAreStoredWhenTheSettingIsOff) {
  ConsoleRig rig(5, 10, 5);
  rig.settings.cancelKeys = false;
  rig.Prepared();
  rig.device.PushAltC();
  rig.device.PressCtrlBreak();
  EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), Key::Break());
  EXPECT_EQ(rig.console->WaitForKey(kDefaultMask), Key::Char(u'C', KeyVariant::Alt));
  EXPECT_EQ(rig.events.cancels, 0);
}

// A typeahead size of 0 stops the check from reading at all, so both of the 'a' records stay in
// the device.
TEST(KeyboardCheck, NothingIsReadWhenTheTypeaheadSizeIsZero) {
  ConsoleRig rig(5, 10, 5);
  rig.settings.typeaheadSize = 0;
  rig.Prepared();
  rig.device.PushCharacter(u'a');
  rig.console->CheckKeyboard();
  EXPECT_EQ(rig.device.pendingInput(), 2u);
}

// Under kAll the click's press and release come back as mouse keys, and PushClick(3, 4) shows up
// as row 3, column 4.
TEST(KeyWait, AWaitForAllKindsReturnsMouseKeys) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  rig.device.PushClick(3, 4);
  EXPECT_EQ(rig.console->WaitForKey(kAll), Key::Mouse(MouseKind::LeftPress));
  EXPECT_EQ(rig.console->mousePosition().row, 3);
  EXPECT_EQ(rig.console->mousePosition().column, 4);
  EXPECT_EQ(rig.console->WaitForKey(kAll), Key::Mouse(MouseKind::LeftRelease));
}

}  // namespace
}  // namespace quorvel::console::testing
