// The table selection: the catalogue of both tables folders, the letter search, moving between
// titles, loading a table and leaving, and the ambience.
#include <gtest/gtest.h>

#include "menus/MenuFixture.h"
#include "menus/TableSelection.h"
#include "platform/Platform.h"
#include "tables/Table.h"
#include "support/TraceBuffers.h"

namespace zem {
namespace {

using test::Presses;
using test::Strings;

// The opening's three phrases of 100 ms each are over by 300 ms, so keys scripted from here on
// find the menu waiting and cut nothing.
constexpr int Live = 1000;

class TableSelectionTest : public test::MenuFixture {
 protected:
  // Starts as true so that a false seen later must have come from TableSelection itself.
  bool answer = true;
  // Run gives -1 when the menu simply returned, so -1 in these tests means the program was not
  // ended from inside the selection.
  int exitCode = -1;
  std::filesystem::path Tables() const { return Folder() / "tables"; }
  void Open(const std::string& keys, uint32_t untilMs = 60000) {
    Start(keys, untilMs);
    exitCode = Run([&] { answer = TableSelection(p()); });
  }
  // Flattens each entry to "title>table", with " user" added for the user folder, so that one list
  // comparison checks order, names and source folder together.
  std::vector<std::string> Files(const std::vector<TableEntry>& catalogue) const {
    std::vector<std::string> out;
    for (const TableEntry& e : catalogue) {
      out.push_back(e.TitleFile + ">" + e.TableFile + (e.Folder == UserTables() ? " user" : ""));
    }
    return out;
  }
};

TEST_F(TableSelectionTest, TheCatalogueMergesBothFoldersByTitleFileName) {
  // Only X, Big_Top and Castle qualify here. "title_.wav" has nothing after the prefix, and the
  // rest lack either the prefix or the .wav ending. Each file holds the same tone, so the name
  // alone decides.
  for (const char* name : {"title_Castle.wav", "title_Big_Top.wav", "title_X.wav", "title_.wav",
                           "readme.txt", "Castle.qmt", "title_Notes.txt"}) {
    test::WriteToneWav(Tables() / name, 10);
  }
  // A folder whose name fits the pattern must not become an entry.
  std::filesystem::create_directories(Tables() / "title_folder.wav");
  for (const char* name : {"title_Alpha.wav", "title_Dune.wav"}) {
    test::WriteToneWav(UserTables() / name, 10);
  }
  Start("");
  // The table name is derived from the title file: Dune.qmt is listed although no such file was
  // written. User entries are sorted in among the others, not appended.
  EXPECT_EQ(Files(BuildTableCatalogue(p())),
            (Strings{"title_Alpha.wav>Alpha.qmt user", "title_Big_Top.wav>Big_Top.qmt",
                     "title_Castle.wav>Castle.qmt", "title_Dune.wav>Dune.qmt user",
                     "title_X.wav>X.qmt"}));
}

TEST_F(TableSelectionTest, NoTablesAnywhereAnswersFalseAtOnceAndSilently) {
  std::filesystem::create_directories(Tables());
  Open("");
  EXPECT_EQ(exitCode, -1);
  EXPECT_FALSE(answer);
  EXPECT_TRUE(Lines("menu").empty());
  EXPECT_TRUE(Lines("play").empty()) << Since();
}

TEST_F(TableSelectionTest, FindTableByLetterSearchesOnAndWrapsRound) {
  const std::vector<TableEntry> catalogue = {
      {"title_Alpha.wav", "Alpha.qmt", {}},
      {"title_Atlas.wav", "Atlas.qmt", {}},
      {"title_Bongo.wav", "Bongo.qmt", {}},
  };
  // The search starts after the current entry and tries that entry last. From Atlas (1), "A"
  // passes Bongo and wraps to Alpha (0); from Bongo, "B" comes all the way round to 2.
  struct Case {
    int16_t current;
    const char* letter;
    int16_t expected;
  } cases[] = {
      {0, "A", 1}, {1, "A", 0}, {0, "B", 2}, {2, "B", 2},  // the only match repeats itself
      {1, "Z", 1}, {2, "a", 0},                            // no match; small letters too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTableByLetter(catalogue, c.current, c.letter), c.expected)
        << c.current << " " << c.letter;
  }
  // Files with an ordering prefix are found by its digit and by the letter after the dash.
  const std::vector<TableEntry> ordered = {
      {"title_1-meadow.wav", "1-meadow.qmt", {}},
      {"title_2-practice.wav", "2-practice.qmt", {}},
      {"title_10x.wav", "10x.qmt", {}},  // no dash: no prefix
      {"title_Mill.wav", "Mill.qmt", {}},
  };
  // From 1, the digit "1" reaches 10x (2) before wrapping to 1-meadow. "M" gives Mill from 0 but
  // 1-meadow from 3, whichever comes next. "X" and "-" match nothing, so the current index comes
  // back.
  const Case orderedCases[] = {
      {0, "2", 1}, {1, "1", 2}, {3, "M", 0}, {0, "M", 3}, {0, "P", 1}, {0, "X", 0}, {0, "-", 0},
  };
  for (const Case& c : orderedCases) {
    EXPECT_EQ(FindTableByLetter(ordered, c.current, c.letter), c.expected)
        << c.current << " " << c.letter;
  }
}

TEST_F(TableSelectionTest, OpensOverTheAmbienceMovesWrapsAndLoadsTheChosenTableFromItsFolder) {
  AddTable(Tables(), "Alpha");
  AddTable(Tables(), "Bongo");
  AddTable(UserTables(), "Atlas");
  // Up from Alpha wraps to Bongo, Down from Bongo wraps to Alpha, A finds Atlas, Z repeats it.
  Open(Presses({"Up", "Down", "A", "Z", "Enter"}, Live));
  EXPECT_EQ(exitCode, -1) << Since();
  EXPECT_TRUE(answer);
  // The merged order is Alpha 0, Atlas 1, Bongo 2. Z leaves the selection on 1, so it adds a
  // spoken title below but no item here.
  EXPECT_EQ(MenuItems("tables"), (std::vector<int>{0, 2, 0, 1}));
  EXPECT_EQ(Phrases(), (Strings{"Menu/ts_menu", "Menu/selectitem", "title:Alpha", "title:Bongo",
                                "title:Alpha", "title:Atlas", "title:Atlas", "Menu/loading"}));
  EXPECT_EQ(p().Table.FileName, "Atlas.qmt");
  EXPECT_EQ(p().Table.Info.title, "Atlas");
  EXPECT_EQ(p().Table.TablesFolder, UserTables());
  // The ambience: lowered under every phrase, then the closing fade of 550 a step, then stopped.
  const std::vector<int> volumes = ValuesOf("vol", "arcade.wav");
  ASSERT_GE(volumes.size(), 4u);
  // The whole opening shares the first pair, lowered to -1500 and given back at -500; the second
  // pair belongs to the title spoken after Up.
  EXPECT_EQ(std::vector<int>(volumes.begin(), volumes.begin() + 4),
            (std::vector<int>{-1500, -500, -1500, -500}));
  const std::vector<int> fade(volumes.end() - 9, volumes.end());
  EXPECT_EQ(fade, (std::vector<int>{-550, -1100, -1650, -2200, -2750, -3300, -3850, -4400, -4950}));
  EXPECT_EQ(Count("stop " + test::BufferNamed(Trace(), "sounds/Menu/Background/arcade.wav")), 1u);
}

TEST_F(TableSelectionTest, EscapeFadesTheAmbienceMoreSlowlyAndLoadsNothing) {
  AddTable(Tables(), "Alpha");
  Open(Presses({"Escape"}, Live));
  EXPECT_FALSE(answer);
  EXPECT_TRUE(p().Table.FileName.empty());
  const std::vector<int> volumes = ValuesOf("vol", "arcade.wav");
  ASSERT_GE(volumes.size(), 19u);
  EXPECT_EQ(std::vector<int>(volumes.end() - 3, volumes.end()), (std::vector<int>{-4675, -4950, -5225}));
  // The first two values are the opening's lowering and return; the fade then ends at 19 * -275 =
  // -5225.
  EXPECT_EQ(volumes.size(), 2u + 19u) << "19 steps of 275 in two seconds";
  EXPECT_EQ(Count("stop " + test::BufferNamed(Trace(), "sounds/Menu/Background/arcade.wav")), 1u);
}

TEST_F(TableSelectionTest, AKeyDuringTheTitleSkipsTheInvitationAndTheFirstTitle) {
  AddTable(Tables(), "Alpha");
  AddTable(Tables(), "Bongo");
  // Down falls within the title's first 100 ms. It cuts the title and also counts as the move from
  // Alpha to Bongo, so Alpha is never spoken.
  Open("50 down Down\n150 up Down\n1000 down Escape\n1100 up Escape\n");
  EXPECT_EQ(Phrases(), (Strings{"Menu/ts_menu", "title:Bongo"}));
}

TEST_F(TableSelectionTest, ALetterHomeOrEndDuringAPhraseCutsItAndIsActedOn) {
  AddTable(Tables(), "Alpha");
  AddTable(Tables(), "Bongo");
  AddTable(Tables(), "Cello");
  // The opening's phrases are 100 ms each: the title, the invitation from 100, Alpha from 200.
  struct Case {
    const char* keys;
    std::vector<int> items;
    Strings phrases;
  } cases[] = {
      {"220 down B\n260 up B\n", {0, 1}, {"Menu/ts_menu", "Menu/selectitem", "title:Alpha", "title:Bongo"}},
      {"120 down End\n160 up End\n", {0, 2}, {"Menu/ts_menu", "Menu/selectitem", "title:Cello"}},
      // Home from the first title speaks it again.
      {"220 down Home\n260 up Home\n", {0}, {"Menu/ts_menu", "Menu/selectitem", "title:Alpha",
                                              "title:Alpha"}},
  };
  // Escape is added to each script so that the menu closes by itself and both lists are complete.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Open(c.keys + Presses({"Escape"}, Live));
    EXPECT_EQ(MenuItems("tables"), c.items);
    EXPECT_EQ(Phrases(), c.phrases);
  }
}

TEST_F(TableSelectionTest, TheAmbienceStartsAtARandomPointEachTime) {
  AddTable(Tables(), "Alpha");
  // The second Escape, at 6000, is meant for the second visit, which the wait below holds back
  // until 5000.
  Start(Presses({"Escape"}, Live) + Presses({"Escape"}, 5000 + Live));
  ASSERT_EQ(Run([&] {
              EXPECT_FALSE(TableSelection(p()));
              while (p().Platform.Ticks() < 5000) p().Platform.Yield();
              EXPECT_FALSE(TableSelection(p()));
            }),
            -1);
  const std::vector<int> starts = ValuesOf("pos", "arcade.wav");
  ASSERT_EQ(starts.size(), 2u) << Since();
  for (int at : starts) {
    EXPECT_GE(at, 300000);
    EXPECT_LE(at, 1400000);
  }
  // Both visits happen in one run, so the starting point has to be drawn anew at each opening.
  EXPECT_NE(starts[0], starts[1]);
}

}  // namespace
}  // namespace zem
