// The sound descriptions: stepping through a table's "desc_" sounds, each followed by the sound of
// the element it describes, and the keys that cut either short.
#include <gtest/gtest.h>

#include "elements/SoundSources.h"
#include "menus/LoadedTableMenu.h"
#include "menus/SoundDescriptions.h"
#include "platform/Platform.h"
#include "sound/Audio.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {
namespace {

using test::LoadedTableMenu;
using test::TableFixture;
using Strings = std::vector<std::string>;

// Sound lengths in bytes of 16-bit mono at 22,050 Hz: a description keeps 3,000 bytes of silence
// at its end, so desc_ sounds of 47,100 bytes speak for 1 s and last about 1.07 s.
constexpr size_t DescriptionBytes = 47100;
constexpr size_t ElementBytes = 44100;  // 1 s

// Descriptions 1 desc_bumper (a table sound "bumper"), 2 desc_hum (a cell's source "hum", and a
// table sound of that name too), 3 desc_ghost (no element sound at all).
TableFixture DescribedTable() {
  TableFixture t;
  t.AddSound("bumper", ElementBytes, 1);
  t.AddSound("hum", ElementBytes, 2);
  t.AddSound("desc_bumper", DescriptionBytes, 3);
  t.AddSound("desc_hum", DescriptionBytes, 4);
  t.AddSound("desc_ghost", DescriptionBytes, 5);
  t.At(3, 4).sourceName = "x";
  t.At(3, 4).soundName = "hum";
  return t;
}

class DescriptionsTest : public LoadedTableMenu {
 protected:
  void Open(const std::string& keys, const TableFixture& table = DescribedTable()) {
    Start(keys, table);
    Run([&] { SoundDescriptions(p()); });
  }
  // What was started since the load, one word each: the description or element sound's source
  // ("table:desc_bumper", "table:bumper", ...) or "exit" for the Exit phrase.
  Strings Heard() {
    Strings out;
    for (const std::string& l : Lines("play")) {
      std::istringstream fields(l);
      std::string id, source;
      fields >> id >> source;
      if (source == "sounds/Menu/exit.wav") out.push_back("exit");
      for (const SoundHandle* h : Described()) {
        if (h->TraceName() == id + " " + source) out.push_back(Name(*h));
      }
      if (source.rfind("table:", 0) == 0 && !IsDescription(id)) out.push_back(source);
    }
    return out;
  }

 private:
  std::vector<const SoundHandle*> Described() {
    std::vector<const SoundHandle*> out;
    for (const DescriptionEntry& d : p().Table.Descriptions) {
      if (!d.Buffer.Empty()) out.push_back(&d.Buffer);
    }
    return out;
  }
  std::string Name(const SoundHandle& h) {
    for (const DescriptionEntry& d : p().Table.Descriptions) {
      if (d.Buffer.SameBuffer(h)) return d.Name;
    }
    return {};
  }
  bool IsDescription(const std::string& id) {
    for (const SoundHandle* h : Described()) {
      if (h->TraceName().rfind(id + " ", 0) == 0) return true;
    }
    return false;
  }
};

// A key pressed at ms and released 50 ms later.
std::string Press(int ms, const std::string& key) {
  return std::to_string(ms) + " down " + key + "\n" + std::to_string(ms + 50) + " up " + key + "\n";
}

TEST_F(DescriptionsTest, EachDescriptionIsFollowedByItsElementsSourceOrTableSound) {
  // Opens on 1; Down, Down, Down lands on Exit; each waits for both sounds to end.
  Open(Press(2500, "Down") + Press(5000, "Down") + Press(7500, "Down") + Press(8500, "Enter"));
  EXPECT_EQ(MenuItems("descriptions"), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(Heard(), (Strings{"desc_bumper", "table:bumper", "desc_hum", "table:hum", "desc_ghost",
                              "exit"}));
  // The hum after its description is a fresh copy of the cell's source: neither the source itself
  // nor the table sound of that name.
  std::string played;
  for (const std::string& l : Lines("play")) {
    if (l.find(" table:hum ") != std::string::npos) played = l.substr(0, l.find(" table:hum"));
  }
  ASSERT_FALSE(played.empty()) << Since();
  EXPECT_NE(played + " table:hum", p().Sources.SoundSources[0].Buffer.TraceName());
  EXPECT_NE(played + " table:hum", p().Table.TableSounds.at("hum").TraceName());
}

// The element sound plays where the table plays it: the first source of that name (the grid is
// scanned x outer) at the pan of its column, x * 167 - 3000; a table sound with no source is centred.
TEST_F(DescriptionsTest, TheElementSoundPlaysAtItsSourcesColumn) {
  TableFixture t = DescribedTable();
  t.At(30, 2).sourceName = "x";
  t.At(30, 2).soundName = "hum";
  t.At(3, 4).sourceName = "";
  t.At(3, 4).soundName = "";
  t.At(12, 20).sourceName = "x";
  t.At(12, 20).soundName = "hum";
  // Down at 2.5 s, once desc_bumper and the bumper have ended; the hum follows its description.
  Open(Press(2500, "Down") + Press(5000, "End") + Press(5500, "Enter"), t);
  std::string bumperPan, humPan;
  for (const std::string& l : Lines("play")) {
    const std::string pan = l.substr(l.find(" pan=") + 5, l.find(" freq=") - l.find(" pan=") - 5);
    if (l.find(" table:bumper ") != std::string::npos) bumperPan = pan;
    if (l.find(" table:hum ") != std::string::npos) humPan = pan;
  }
  EXPECT_EQ(bumperPan, "0") << Since();
  EXPECT_EQ(humPan, std::to_string(12 * 167 - 3000)) << Since();
}

// At a speech rate the spoken part of each description is stretched to it and keeps its silence
// after it; a new rate makes the list anew from the table's own sounds.
TEST_F(DescriptionsTest, DescriptionsSpeakAtTheSpeechRate) {
  Start("", DescribedTable());
  constexpr double Spoken = DescriptionBytes - 3000;
  for (int rate : {20, 16, NormalSpeechRate}) {
    ApplySpeechRate(p(), rate);
    BuildDescriptionList(p());
    const SoundHandle& d = p().Table.Descriptions[1].Buffer;
    ASSERT_FALSE(d.Empty());
    EXPECT_NEAR(d.SizeBytes(), Spoken * NormalSpeechRate / rate + 3000, Spoken * 0.03) << "rate " << rate;
    std::vector<uint8_t> tail;
    ASSERT_EQ(d.ReadBuffer(d.SizeBytes() - 3000, 3000, tail), DsOk);
    EXPECT_EQ(tail, std::vector<uint8_t>(3000, 0)) << "rate " << rate;
  }
  EXPECT_EQ(p().Table.Descriptions[1].Buffer.SizeBytes(), DescriptionBytes);
}

TEST_F(DescriptionsTest, ArrowsWrapThroughExitAndHomeEndGoToFirstAndExit) {
  // Each press during the description: it is cut, and no element sound follows.
  std::string keys;
  int at = 300;
  for (const char* k : {"Up", "Up", "Down", "End", "Home"}) {
    keys += Press(at, k);
    at += 400;
  }
  // Escape is pressed once the first description and its bumper have ended.
  Open(keys + Press(5000, "Escape"));
  EXPECT_EQ(MenuItems("descriptions"), (std::vector<int>{1, 0, 3, 0, 1}));
  EXPECT_EQ(Heard(), (Strings{"desc_bumper", "exit", "desc_ghost", "exit", "exit", "desc_bumper",
                              "table:bumper"}));
}

TEST_F(DescriptionsTest, DownDuringADescriptionSkipsItsElementSound) {
  Open(Press(500, "Down") + Press(3000, "End") + Press(3500, "Enter"));
  EXPECT_EQ(Heard(), (Strings{"desc_bumper", "desc_hum", "table:hum", "exit"}));
}

TEST_F(DescriptionsTest, HomeEndOrEscapeDuringADescriptionCutItAndAreActedOn) {
  // Each pressed at 500 ms and let go at 550, while the first description (about 1.07 s) speaks.
  struct Case {
    const char* key;
    std::vector<int> items;
    Strings heard;
  } cases[] = {
      {"Escape", {1}, {"desc_bumper"}},
      {"End", {1, 0}, {"desc_bumper", "exit"}},
      {"Home", {1}, {"desc_bumper", "desc_bumper", "table:bumper"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Open(Press(500, c.key) + Press(4000, "Escape"));
    EXPECT_EQ(MenuItems("descriptions"), c.items);
    EXPECT_EQ(Heard(), c.heard);
    if (std::string(c.key) == "Escape") {
      EXPECT_LT(p().Platform.Ticks(), 1000u) << "left at once";
    }
  }
}

TEST_F(DescriptionsTest, EitherCtrlSilencesTheElementSoundAndKeepsTheItem) {
  for (const char* ctrl : {"LCtrl", "RCtrl"}) {
    SCOPED_TRACE(ctrl);
    // The bumper sound starts at about 1.07 s; Ctrl at 1.5 s cuts it, then End and Enter leave.
    Open(Press(1500, ctrl) + Press(2500, "End") + Press(3000, "Enter"));
    EXPECT_EQ(MenuItems("descriptions"), (std::vector<int>{1, 0}));
    const Strings stops = Lines("stop");
    EXPECT_TRUE(std::any_of(stops.begin(), stops.end(),
                            [](const std::string& s) { return s.find("table:bumper") != std::string::npos; }))
        << Since();
  }
}

TEST_F(DescriptionsTest, EnterOnADescriptionDoesNothingAndEnterOnExitLeaves) {
  // Enter on item 1 neither replays nor leaves; the run would end at 20 s if Enter on Exit did not.
  Open(Press(3000, "Enter") + Press(4000, "End") + Press(4500, "Enter"), DescribedTable());
  EXPECT_EQ(Heard(), (Strings{"desc_bumper", "table:bumper", "exit"}));
  EXPECT_EQ(MenuItems("descriptions"), (std::vector<int>{1, 0}));
}

TEST_F(DescriptionsTest, ATableWithoutDescriptionsOpensOnExit) {
  TableFixture plain;
  plain.AddSound("bumper", ElementBytes, 1);
  Open(Press(500, "Down") + Press(1000, "Home") + Press(1500, "Enter"), plain);
  EXPECT_EQ(MenuItems("descriptions"), (std::vector<int>{0}));
  EXPECT_EQ(Heard(), (Strings{"exit", "exit", "exit"}));
}

}  // namespace
}  // namespace zem
