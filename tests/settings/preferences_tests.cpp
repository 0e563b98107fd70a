// The player's preferences: read from their own sections, a damaged value back to its default
// with one message for all, and each value stored the moment it is set.
#include <gtest/gtest.h>

#include <fstream>

#include "program/Program.h"
#include "settings/Preferences.h"
#include "settings/Registry.h"
#include "support/TestProgram.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

// An ofstream does not create folders, so the parent is made first. The temporary stream closes at
// the end of its statement, so the text is in the file before a test loads it.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(PreferencesTest, NoStoreReadsTheDefaultsAndSaysNothing) {
  test::TestProgram t;
  LoadPreferences(t.p);
  const PreferencesState defaults;
  EXPECT_EQ(t.p.Prefs.SpeechRateTenths, 10);
  EXPECT_FALSE(t.p.Prefs.SystemVoice);
  EXPECT_EQ(t.p.Prefs.VolumeDb, defaults.VolumeDb);
  EXPECT_FALSE(t.p.Prefs.Mono);
  EXPECT_EQ(t.p.Prefs.Balance, 0);
  // By default a key maps to itself.
  EXPECT_EQ(t.p.Prefs.KeyMap[57], 57);
  EXPECT_TRUE(t.platform.Messages().empty());
  EXPECT_FALSE(fs::exists(t.p.Settings.StorePath)) << "reading writes nothing";
}

TEST(PreferencesTest, StoredValuesRoundTripThroughTheFile) {
  test::TestProgram t;
  // The Store functions take no value, only the program, so Prefs has to be filled before they are
  // called.
  t.p.Prefs.SpeechRateTenths = 16;
  t.p.Prefs.SystemVoice = true;
  t.p.Prefs.VolumeDb[static_cast<size_t>(SoundKind::Music)] = -12;
  t.p.Prefs.VolumeDb[static_cast<size_t>(SoundKind::Effects)] = 6;
  t.p.Prefs.Mono = true;
  t.p.Prefs.Balance = -3;
  StoreSpeechRate(t.p);
  StoreVoice(t.p);
  StoreVolume(t.p, SoundKind::Music);
  StoreVolume(t.p, SoundKind::Effects);
  StoreMono(t.p);
  StoreBalance(t.p);

  // A fresh program shares nothing but the store's path, so the values it loads must have come
  // from the file.
  test::TestProgram next;
  next.p.Settings.StorePath = t.p.Settings.StorePath;
  LoadPreferences(next.p);
  EXPECT_EQ(next.p.Prefs.SpeechRateTenths, 16);
  EXPECT_TRUE(next.p.Prefs.SystemVoice);
  // Effects sits at index 1 and Music at index 3; the three kinds that were never stored keep 0.
  EXPECT_EQ(next.p.Prefs.VolumeDb, (std::array<int, SoundKindCount>{0, 6, 0, -12, 0}));
  EXPECT_TRUE(next.p.Prefs.Mono);
  EXPECT_EQ(next.p.Prefs.Balance, -3);
  EXPECT_TRUE(next.platform.Messages().empty());
}

TEST(PreferencesTest, DamagedValuesFallBackToTheirDefaultsWithOneMessageAndAreRepaired) {
  test::TestProgram t;
  // Only the speech volume of -4 is usable here. The effects volume is left out, and a missing key
  // must not be reported as damaged.
  WriteText(t.p.Settings.StorePath,
            "[speech]\nrate = \"11\"\nvoice = \"robot\"\n"
            "[volume]\nspeech = \"-4\"\nmusic = \"8\"\nmenus = \"loud\"\n"
            "[output]\nmono = \"maybe\"\nbalance = \"-11\"\n");
  LoadPreferences(t.p);
  EXPECT_EQ(t.p.Prefs.SpeechRateTenths, 10) << "an odd rate is between two steps";
  EXPECT_FALSE(t.p.Prefs.SystemVoice);
  // The good -4 survives next to its damaged neighbours, since each volume falls back on its own.
  EXPECT_EQ(t.p.Prefs.VolumeDb, (std::array<int, SoundKindCount>{-4, 0, 0, 0, 0}));
  EXPECT_FALSE(t.p.Prefs.Mono);
  EXPECT_EQ(t.p.Prefs.Balance, 0);
  // This must be an ASSERT, because the next check indexes the first message.
  ASSERT_EQ(t.platform.Messages().size(), 1u);
  // The six names follow the order of the sections, and speech volume is absent because its value
  // was accepted.
  EXPECT_EQ(t.platform.Messages()[0],
            "The settings file held a value the game cannot use for the speech rate, the voice, "
            "the music volume, the menus volume, mono and the balance; the game uses the default "
            "instead.");

  test::TestProgram next;
  next.p.Settings.StorePath = t.p.Settings.StorePath;
  LoadPreferences(next.p);
  EXPECT_TRUE(next.platform.Messages().empty()) << "the defaults were written in their place";
  // Repairing the damaged keys must leave the good one as it was stored.
  EXPECT_EQ(ReadSetting(next.p, "volume", "speech", ""), "-4");
}

}  // namespace
}  // namespace zem
