/*
 * Checks how a key press travels from the platform's keyboard device to the game's commands.
 * PollKeyboard copies the device's state into a snapshot, and KeyDown and KeyPressedOnce answer
 * from that snapshot, so a press counts for them only after a poll. KeyPressedOnce also sets the
 * key's KeyHeld flag, which keeps the press from acting again until a poll finds the key up. The
 * later tests replace the device with one whose results they choose, to follow what a failed read
 * does to the snapshot, the flags and the device itself. InitKeyboard has to run before any of
 * this.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/GameOver.h"
#include "input/GameInput.h"
#include "platform/NullPlatform.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

// Press and Release change only the platform's keys; the test calls PollKeyboard itself, which
// lets it press several keys before one snapshot or act between two. p refers into t, so t has to
// be declared first.
struct KeyboardTest : ::testing::Test {
  test::TestProgram t;
  Program& p = t.p;
  void SetUp() override { InitKeyboard(p); }
  void Press(uint8_t k) { t.platform.SetKey(k, true); }
  void Release(uint8_t k) { t.platform.SetKey(k, false); }
};

TEST_F(KeyboardTest, HeldKeyActsOncePerPress) {
  Press(Key::Space);
  PollKeyboard(p);
  EXPECT_TRUE(KeyPressedOnce(p, Key::Space));
  // The key stays down through these polls, so each new snapshot shows it pressed and only the
  // held flag stops it from acting.
  for (int pass = 0; pass < 3; ++pass) {
    PollKeyboard(p);
    EXPECT_FALSE(KeyPressedOnce(p, Key::Space)) << "pass " << pass;
  }
  Release(Key::Space);
  // This poll both sees the key up and clears its held flag, without which the next press would be
  // ignored.
  PollKeyboard(p);
  EXPECT_FALSE(p.Keys.KeyHeld[Key::Space]);
  Press(Key::Space);
  PollKeyboard(p);
  EXPECT_TRUE(KeyPressedOnce(p, Key::Space));
}

TEST_F(KeyboardTest, SecondCommandOnTheSameKeyInOnePassDoesNotAct) {
  Press(Key::Enter);
  PollKeyboard(p);
  EXPECT_TRUE(KeyPressedOnce(p, Key::Enter));
  // No poll lies between the two calls: the first one marked the key held, and that alone turns
  // the second away.
  EXPECT_FALSE(KeyPressedOnce(p, Key::Enter));
}

TEST_F(KeyboardTest, AnyKeyNewlyDownSeesOnlyKeysAPressedOnceTestCanTake) {
  PollKeyboard(p);
  EXPECT_FALSE(AnyKeyNewlyDown(p));
  // The first and the last key of a group of eight, and the last key of all.
  for (uint8_t k : {uint8_t{8}, uint8_t{15}, uint8_t{255}}) {
    Press(k);
    PollKeyboard(p);
    // Asking does not mark the key, so KeyPressedOnce can still take it on the next line. Once
    // that has marked it, the answer turns false although the key is still down.
    EXPECT_TRUE(AnyKeyNewlyDown(p)) << int{k};
    EXPECT_TRUE(KeyPressedOnce(p, k));
    EXPECT_FALSE(AnyKeyNewlyDown(p)) << int{k} << " held";
    Release(k);
    PollKeyboard(p);
    EXPECT_FALSE(AnyKeyNewlyDown(p)) << int{k} << " released";
  }
}

TEST_F(KeyboardTest, ReadTypedKeyIgnoresKeysWithoutLetterOrDigit) {
  Press(Key::F1);
  PollKeyboard(p);
  EXPECT_EQ(ReadTypedKey(p), "");
  // A key that gives no text is left unmarked, so a command on F1 could still act on this same
  // press.
  EXPECT_FALSE(p.Keys.KeyHeld[Key::F1]);
}

TEST_F(KeyboardTest, ReadTypedKeyTakesTheFirstLetterAndMarksOnlyIt) {
  Press(Key::A);
  Press(Key::B);
  PollKeyboard(p);
  EXPECT_EQ(ReadTypedKey(p), "A");
  EXPECT_TRUE(p.Keys.KeyHeld[Key::A]);
  EXPECT_FALSE(p.Keys.KeyHeld[Key::B]);
  // Each call takes one key and marks it. With A now held, the same snapshot gives B, and then
  // nothing, without another poll.
  EXPECT_EQ(ReadTypedKey(p), "B");
  EXPECT_EQ(ReadTypedKey(p), "");
}

TEST_F(KeyboardTest, ReadTypedKeyReadsTheKeypad) {
  Press(Key::Keypad5);
  PollKeyboard(p);
  EXPECT_EQ(ReadTypedKey(p), "5");
}

TEST_F(KeyboardTest, ScanToCharHoldsTheUsLayout) {
  // The table is indexed by scan code, and 0 means the key has no character. Escape, Enter and
  // Space give the control codes 27 and 13 and the blank 32, and the keypad's 7 and 0 give the
  // same characters as the top row. Codes 0 and 255 are the two ends of the table.
  const struct {
    uint8_t code;
    uint8_t ch;
  } cases[] = {{2, '1'},  {11, '0'}, {16, 'Q'}, {25, 'P'}, {30, 'A'}, {38, 'L'}, {44, 'Z'},
               {50, 'M'}, {71, '7'}, {82, '0'}, {1, 27},   {28, 13},  {57, 32},  {88, 47},
               {0, 0},    {29, 0},   {100, 0},  {200, 0},  {255, 0}};
  // The code is cast because a uint8_t would be printed as a character.
  for (const auto& c : cases) EXPECT_EQ(p.Keys.ScanToChar[c.code], c.ch) << int(c.code);
}

TEST_F(KeyboardTest, LostDeviceKeepsTheLastSnapshotUntilReacquired) {
  Press(Key::Left);
  PollKeyboard(p);
  ASSERT_TRUE(KeyDown(p, Key::Left));
  // Both keys change while the device is lost, so a failed poll that altered the snapshot would
  // show on either of them.
  t.platform.LoseKeyboard();
  Release(Key::Left);
  Press(Key::Right);
  PollKeyboard(p);  // the read fails: the device is re-created, the snapshot stays
  EXPECT_TRUE(KeyDown(p, Key::Left));
  EXPECT_FALSE(KeyDown(p, Key::Right));
  PollKeyboard(p);  // the new device reads again
  EXPECT_FALSE(KeyDown(p, Key::Left));
  EXPECT_TRUE(KeyDown(p, Key::Right));
}

TEST_F(KeyboardTest, ReleaseHeldKeysClearsOnlyReleasedKeys) {
  Press(Key::Up);
  Press(Key::Down);
  PollKeyboard(p);
  ASSERT_TRUE(KeyPressedOnce(p, Key::Up));
  ASSERT_TRUE(KeyPressedOnce(p, Key::Down));
  // Written straight into the snapshot because a poll would clear the held flag by itself and hide
  // what ReleaseHeldKeys does.
  p.Keys.KeyState[Key::Up] = 0;  // as a snapshot taken after Up went up
  ReleaseHeldKeys(p);
  EXPECT_FALSE(p.Keys.KeyHeld[Key::Up]);
  EXPECT_TRUE(p.Keys.KeyHeld[Key::Down]);
}

TEST_F(KeyboardTest, AnyKeyPressedSeesOnlyKeysNotYetActedOn) {
  EXPECT_FALSE(AnyKeyPressed(p));
  Press(Key::T);
  // Unlike KeyDown, this sees the press before any poll has run.
  EXPECT_TRUE(AnyKeyPressed(p));
  PollKeyboard(p);
  ASSERT_TRUE(KeyPressedOnce(p, Key::T));
  EXPECT_FALSE(AnyKeyPressed(p));
}

// A platform whose keyboard devices answer what the test says, and remember how they were set up.
struct DeviceRig : platform::NullPlatform {
  // Kept apart from the keyboard object, so a test can still look at the record of a device the
  // game has already replaced.
  struct Device {
    int cooperationLevel = 0;
    uint32_t readResult = platform::KeyboardOk;
  };
  // The read result belongs to one device, while the keys and the acquire result are shared
  // through the rig. A replacement therefore reads without error even when the device before it
  // was set to fail.
  struct FakeKeyboard final : platform::KeyboardDevice {
    DeviceRig& rig;
    Device& device;
    FakeKeyboard(DeviceRig& r, Device& d) : rig(r), device(d) {}
    uint32_t SetCooperativeLevel(int level) override {
      device.cooperationLevel = level;
      return platform::KeyboardOk;
    }
    uint32_t Acquire() override { return rig.acquireResult; }
    uint32_t GetDeviceState(uint8_t (&state)[256]) override {
      // A failing read returns before touching the caller's array.
      if (device.readResult != platform::KeyboardOk) return device.readResult;
      std::copy(std::begin(rig.keys), std::end(rig.keys), state);
      return platform::KeyboardOk;
    }
  };

  std::unique_ptr<platform::KeyboardDevice> CreateKeyboard() override {
    // The vector holds pointers, so when it grows the records stay where they are and the
    // references in earlier keyboards remain valid.
    devices.push_back(std::make_unique<Device>());
    return std::make_unique<FakeKeyboard>(*this, *devices.back());
  }
  bool ShowMessageBox(const platform::Message& message, bool) override {
    // Recorded instead of shown, so a test can check that losing the keyboard brings up no
    // message.
    messages.push_back(message.text);
    return false;
  }

  uint8_t keys[256] = {};
  uint32_t acquireResult = platform::KeyboardOk;
  std::vector<std::unique_ptr<Device>> devices;  // every device made, in order
  std::vector<std::string> messages;
};

TEST(KeyboardDevice, OnlyTheTwoLostDeviceErrorsRecreateTheDevice) {
  const struct {
    uint32_t error;
    bool recreated;
  } cases[] = {{platform::KeyboardNotAcquired, true},
               {platform::KeyboardInputLost, true},
               {platform::KeyboardOtherError, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.error);
    // Declared before the Program that uses it, and so destroyed after it. Each case gets a fresh
    // pair, with its device count starting at zero.
    DeviceRig rig;
    Program p(rig);
    InitKeyboard(p);
    ASSERT_EQ(rig.devices.size(), 1u);
    EXPECT_EQ(rig.devices[0]->cooperationLevel, platform::CoopBackgroundNonExclusive);
    rig.keys[Key::Space] = 0x80;
    PollKeyboard(p);
    ASSERT_TRUE(KeyPressedOnce(p, Key::Space));

    // The read fails while Space goes up: the snapshot and the held flag stay as they were.
    rig.devices[0]->readResult = c.error;
    rig.keys[Key::Space] = 0;
    PollKeyboard(p);
    EXPECT_TRUE(KeyDown(p, Key::Space));
    EXPECT_TRUE(p.Keys.KeyHeld[Key::Space]);
    // The poll that fails already makes the second device, but does not read from it; that is why
    // the key still counts as down above.
    ASSERT_EQ(rig.devices.size(), c.recreated ? 2u : 1u);
    EXPECT_TRUE(rig.messages.empty());
    if (!c.recreated) continue;
    // The first device was opened for background, shared use; its replacement asks for the
    // keyboard exclusively and in the foreground.
    EXPECT_EQ(rig.devices[1]->cooperationLevel, platform::CoopForegroundExclusive);
    PollKeyboard(p);  // the new device reads
    EXPECT_FALSE(KeyDown(p, Key::Space));
    EXPECT_FALSE(p.Keys.KeyHeld[Key::Space]);
  }
}

TEST(KeyboardDevice, AFailedReacquireIsSilentAndRetriedAtTheNextPoll) {
  DeviceRig rig;
  Program p(rig);
  InitKeyboard(p);
  rig.keys[Key::Left] = 0x80;
  PollKeyboard(p);
  rig.devices[0]->readResult = platform::KeyboardInputLost;
  rig.acquireResult = platform::KeyboardNotAcquired;  // as while the window is in the background
  rig.keys[Key::Left] = 0;
  rig.keys[Key::Right] = 0x80;
  for (int pass = 0; pass < 3; ++pass) PollKeyboard(p);
  // One device from InitKeyboard and one from each of the three polls. The replacements would have
  // read without error, so the unchanged snapshot shows that none was read after its Acquire
  // failed.
  EXPECT_EQ(rig.devices.size(), 4u) << "each poll tries again";
  EXPECT_TRUE(rig.messages.empty());
  EXPECT_TRUE(KeyDown(p, Key::Left));
  EXPECT_FALSE(KeyDown(p, Key::Right));

  rig.acquireResult = platform::KeyboardOk;  // the window has the keyboard again
  // Two polls are needed: the first makes and acquires a device, the second reads the keys from
  // it.
  PollKeyboard(p);
  PollKeyboard(p);
  EXPECT_FALSE(KeyDown(p, Key::Left));
  EXPECT_TRUE(KeyDown(p, Key::Right));
  EXPECT_TRUE(rig.messages.empty());
}

}  // namespace
}  // namespace zem
