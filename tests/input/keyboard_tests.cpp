#include <gtest/gtest.h>

#include "input/GameInput.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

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
  for (int pass = 0; pass < 3; ++pass) {
    PollKeyboard(p);
    EXPECT_FALSE(KeyPressedOnce(p, Key::Space)) << "pass " << pass;
  }
  Release(Key::Space);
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
  EXPECT_FALSE(KeyPressedOnce(p, Key::Enter));
}

TEST_F(KeyboardTest, ReadTypedKeyIgnoresKeysWithoutLetterOrDigit) {
  Press(Key::F1);
  PollKeyboard(p);
  EXPECT_EQ(ReadTypedKey(p), "");
  EXPECT_FALSE(p.Keys.KeyHeld[Key::F1]);
}

TEST_F(KeyboardTest, ReadTypedKeyTakesTheFirstLetterAndMarksOnlyIt) {
  Press(Key::A);
  Press(Key::B);
  PollKeyboard(p);
  EXPECT_EQ(ReadTypedKey(p), "A");
  EXPECT_TRUE(p.Keys.KeyHeld[Key::A]);
  EXPECT_FALSE(p.Keys.KeyHeld[Key::B]);
  EXPECT_EQ(ReadTypedKey(p), "B");
  EXPECT_EQ(ReadTypedKey(p), "");
}

TEST_F(KeyboardTest, ReadTypedKeyReadsTheKeypad) {
  Press(Key::Keypad5);
  PollKeyboard(p);
  EXPECT_EQ(ReadTypedKey(p), "5");
}

TEST_F(KeyboardTest, ScanToCharHoldsTheUsLayout) {
  const struct {
    uint8_t code;
    uint8_t ch;
  } cases[] = {{2, '1'},  {11, '0'}, {16, 'Q'}, {25, 'P'}, {30, 'A'}, {38, 'L'}, {44, 'Z'},
               {50, 'M'}, {71, '7'}, {82, '0'}, {1, 27},   {28, 13},  {57, 32},  {88, 47},
               {0, 0},    {29, 0},   {100, 0},  {200, 0},  {255, 0}};
  for (const auto& c : cases) EXPECT_EQ(p.Keys.ScanToChar[c.code], c.ch) << int(c.code);
}

TEST_F(KeyboardTest, LostDeviceKeepsTheLastSnapshotUntilReacquired) {
  Press(Key::Left);
  PollKeyboard(p);
  ASSERT_TRUE(KeyDown(p, Key::Left));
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
  p.Keys.KeyState[Key::Up] = 0;  // as a snapshot taken after Up went up
  ReleaseHeldKeys(p);
  EXPECT_FALSE(p.Keys.KeyHeld[Key::Up]);
  EXPECT_TRUE(p.Keys.KeyHeld[Key::Down]);
}

TEST_F(KeyboardTest, AnyKeyPressedSeesOnlyKeysNotYetActedOn) {
  EXPECT_FALSE(AnyKeyPressed(p));
  Press(Key::T);
  EXPECT_TRUE(AnyKeyPressed(p));
  PollKeyboard(p);
  ASSERT_TRUE(KeyPressedOnce(p, Key::T));
  EXPECT_FALSE(AnyKeyPressed(p));
}

}  // namespace
}  // namespace zem
