// zem-table dump: the text for a person and the JSON for a program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "TableDump.h"
#include "tables/ElementParams.h"
#include "tables/TableFixture.h"

namespace zem {
namespace {

// Goes through the file's bytes and the parser, so the dump tests see a table as it is after
// loading and not the model it was written from. If parsing fails, std::get throws and the calling
// test fails.
ParsedTable DemoTable() {
  test::TableFixture t;
  // Holds a quote, a backslash, a control character and two bytes above 127, so the whole dump
  // meets the same escapes that JsonString is tested for alone.
  t.Info.title = "Say \"hi\" \\ \x01 caf\xE9 \x80";
  t.Info.tableCode = "DEMO";
  t.Info.KindPoints[3] = 100;
  t.Info.KindSound[3] = "bump";
  t.Info.Words[2] = Word{"SPIN", 1, 0, 5, 1, 1};
  t.Info.Friction = 0.25f;
  // 44100 bytes are 22050 samples of 16 bits, which the dumps must show as 1000 ms.
  t.AddSound("bump", 44100);
  Cell& c = t.At(3, 4);
  c.kind = static_cast<int16_t>(CellKind::Bumper);
  c.soundName = "bump";
  c.sourceName = "x";
  c.params[5] = -9;
  t.At(18, 34).kind = static_cast<int16_t>(CellKind::BallStart);
  // Heading 3 is a fixed direction, which both dumps show as the angle 64.
  t.At(18, 34).params[param::BallStart::Heading] = 3;
  ParseResult r = ParseTable(test::Shared(t.Bytes()), "demo.qmt");
  return std::get<ParsedTable>(std::move(r));
}

TEST(TableDump, JsonStringsEscapeWhatJsonForbids) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\x01\x7F", "\"\\u000a\\u0001\\u007f\""},
      {"\xE9", "\"\xC3\xA9\""},      // e acute as UTF-8
      {"\x80", "\"\xE2\x82\xAC\""},  // the euro sign of the 8-bit character set
      {"\x81", "\"\\u0081\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JsonString(in), out) << in;
}

TEST(TableDump, JsonIsOneObjectWithTheModelsNames) {
  // parse throws on malformed JSON, so reaching the next line already shows that the dump is one
  // valid document.
  const nlohmann::json j = nlohmann::json::parse(DumpTableJson(DemoTable(), "demo.qmt"));
  EXPECT_EQ(j["title"], "Say \"hi\" \\ \x01 caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(j["tableCode"], "DEMO");
  EXPECT_EQ(j["BallsPerGame"], 3);
  EXPECT_EQ(j["KindPoints"].size(), 25u);
  EXPECT_EQ(j["KindPoints"][3], 100);
  EXPECT_EQ(j["KindSound"][3], "bump");
  EXPECT_EQ(j["Words"][2]["text"], "SPIN");
  // Both sides are parsed values, so the order of keys and the spacing of the dump do not matter
  // here.
  EXPECT_EQ(j["Sounds"][0], nlohmann::json::parse(
                                R"({"name": "bump", "offset": 0, "length": 44100, "milliseconds": 1000})"));
  // Compares the number's text. 0.25 is exact in binary, so rounding cannot blur the result.
  EXPECT_EQ(j["Friction"].dump(), "0.25");
  EXPECT_EQ(j["start"]["StartAngle"], 64);
  EXPECT_EQ(j["Rules"], nlohmann::json::array());
  EXPECT_EQ(j["SoundSources"], nlohmann::json::parse(R"([{"X": 3, "Y": 4, "Name": "bump"}])"));
  // The table has two cells in use. (3, 4) comes before (18, 34) in the grid, with index 3 + 37 ×
  // 4 = 151 against 1276, so it is the first one listed.
  const nlohmann::json& cell = j["cells"][0];
  EXPECT_EQ(cell["x"], 3);
  EXPECT_EQ(cell["y"], 4);
  EXPECT_EQ(cell["kindName"], "Bumper");
  EXPECT_EQ(cell["kind"], 3);
  EXPECT_EQ(cell["soundName"], "bump");
  EXPECT_EQ(cell["params"].size(), 64u);
  EXPECT_EQ(cell["params"][5], -9);
  EXPECT_FALSE(cell.contains("wall"));  // zero fields are left out
}

TEST(TableDump, SoundsTheLoaderSkipsAreListedWithTheReason) {
  test::TableFixture t;
  t.AddSound("bump", 100);
  // Takes a name that entry 0 already has. Its different length does not save it: the name alone
  // decides.
  t.AddSound("bump", 50);
  t.AddSound("click", 1);
  // An entry with neither a name nor bytes must not be reported; the exact JSON comparison at the
  // end would show it as a third item.
  t.AddSound("", 0);
  const ParsedTable table = std::get<ParsedTable>(ParseTable(test::Shared(t.Bytes()), "s.qmt"));
  const std::string text = DumpTableText(table, "s.qmt");
  for (const char* part : {"skipped by the loader: 1 bump: the name is taken by entry 0",
                           "skipped by the loader: 2 click: 1 byte, shorter than one sample"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_EQ(text.find("skipped by the loader: 0"), std::string::npos);
  const nlohmann::json j = nlohmann::json::parse(DumpTableJson(table, "s.qmt"));
  EXPECT_EQ(j["SkippedSounds"], nlohmann::json::parse(R"([
      {"index": 1, "name": "bump", "reason": "the name is taken by entry 0"},
      {"index": 2, "name": "click", "reason": "1 byte, shorter than one sample"}])"));
}

TEST(TableDump, TextShowsHeaderSoundsWordsListsAndCells) {
  const std::string text = DumpTableText(DemoTable(), "demo.qmt");
  for (const char* part : {"tableCode: DEMO", "BallsPerGame: 3", "KindPoints Bumper: 100",
                           "bump: offset 0, length 44100 (1000 ms)", "Word 2: SPIN",
                           "start: (18, 34), heading 64", "sound sources (1): (3, 4) bump",
                           "cell (3, 4) Bumper: sourceName=\"x\" soundName=\"bump\" params(5)=-9"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

TEST(TableDump, ADrawnServeHeadingIsShownAsDrawn) {
  // An earlier start fixes a heading, the last one draws it at each serve: the serve draws.
  test::TableFixture t;
  // Two starts in one table: (2, 2) has index 76 and (18, 34) has 1276, so the second is the later
  // one and the one the dump must describe.
  t.At(2, 2).kind = t.At(18, 34).kind = static_cast<int16_t>(CellKind::BallStart);
  t.At(2, 2).params[param::BallStart::Heading] = 3;
  // With heading 8 the direction is not fixed but drawn from the range in HeadingLow and
  // HeadingHigh, here 40 to 56.
  t.At(18, 34).params[param::BallStart::Heading] = 8;
  t.At(18, 34).params[param::BallStart::HeadingLow] = 40;
  t.At(18, 34).params[param::BallStart::HeadingHigh] = 56;
  const ParsedTable table = std::get<ParsedTable>(ParseTable(test::Shared(t.Bytes()), "d.qmt"));
  const std::string text = DumpTableText(table, "d.qmt");
  EXPECT_NE(text.find("start: (18, 34), heading drawn at each serve from 40 to 56"), std::string::npos)
      << text;
  const nlohmann::json j = nlohmann::json::parse(DumpTableJson(table, "d.qmt"));
  // No single angle is true for a drawn heading, so the JSON holds null there and keeps the
  // position.
  EXPECT_EQ(j["start"], nlohmann::json::parse(R"({"StartX": 18, "StartY": 34, "StartAngle": null})"));
}

std::string ReadAll(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are, which the comparisons of table files need. A file
  // that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A source without sounds: a start and a drain; `extra` goes at its end.
std::string SmallSource(const std::string& extra = "") {
  // The grid must be 37 rows of 37 characters. Only two rows carry a mark, both at x = 18.
  std::string grid;
  for (int y = 0; y < GridSize; ++y) {
    std::string row(GridSize, '.');
    if (y == 30) row[18] = '@';
    if (y == 36) row[18] = 'D';
    grid += row + "\n";
  }
  return "BallsPerGame = 3\ngrid = '''\n" + grid +
         "'''\n[legend]\n\"@\" = { kind = \"BallStart\" }\nD = { kind = \"Drain\" }\n" + extra;
}

// The command itself: its exit status and where its words go.
TEST(TableCommand, ExitsByWhatItWasGiven) {
  test::TempFolder folder;
  const std::filesystem::path dir = folder.Path();
  const std::vector<uint8_t> good = test::TableFixture().Bytes();
  // The temporary stream is destroyed at the end of the statement, so the file is closed and
  // complete before the command reads it. The same holds for the streams below.
  std::ofstream(dir / "good.qmt", std::ios::binary)
      .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
  std::ofstream(dir / "short.qmt", std::ios::binary) << "abc";
  // A folder with a table's name: the path exists but holds no bytes to read, which must give the
  // same message as a missing file.
  std::filesystem::create_directories(dir / "folder.qmt");
  std::ofstream(dir / "good.toml") << SmallSource();
  std::ofstream(dir / "bad.toml") << SmallSource("[[cell]]\nat = [40, 1]\n");
  const std::string tool = (test::ProgramDir() / "zem-table").string();
  const std::string out = (dir / "out.txt").string();
  const std::string d = dir.string() + "/";
  struct Case {
    std::string args;
    int status;
    const char* inOutput;
    std::string redirect = "";
  };
  // The order matters, as later cases use files from earlier ones: built.qmt is built, then
  // unbuilt into source, then a second unbuild is refused because source exists, and last source
  // is built into again.qmt. Status 0 means done, 1 that the work failed, 2 that the arguments
  // were wrong.
  const Case cases[] = {
      {"--help", 0, "dump"},
      {"dump --help", 0, "--json"},
      {"build --help", 0, "-o,--output"},
      {"unbuild --help", 0, "-o,--output"},
      {"dump " + d + "good.qmt", 0, "BallsPerGame: 3"},
      {"dump --json " + d + "good.qmt", 0, "\"BallsPerGame\": 3"},
      {"dump " + d + "good.qmt", 1, "cannot write the dump", " >/dev/full 2>" + out},
      {"dump --json " + d + "good.qmt", 1, "cannot write the dump", " >/dev/full 2>" + out},
      {"dump " + d + "short.qmt", 1, "Table \"short.qmt\": the file ends early"},
      {"dump " + d + "folder.qmt", 1, "cannot read"},
      {"dump " + d + "missing.qmt", 1, "cannot read"},
      {"build " + d + "good.toml -o " + d + "built.qmt", 0, ""},
      {"build " + d + "bad.toml -o " + d + "never.qmt", 1, "bad.toml:45:7: x is 40, outside 0..36"},
      {"build " + d + "missing.toml -o " + d + "never.qmt", 1, "cannot read the table source"},
      {"unbuild " + d + "built.qmt -o " + d + "source", 0, ""},
      {"unbuild " + d + "built.qmt -o " + d + "source", 1, "already exists"},
      {"build " + d + "source/table.toml -o " + d + "again.qmt", 0, ""},
      {"unbuild " + d + "short.qmt -o " + d + "nothing", 1, "the file ends early"},
      {"dump", 2, "FILE is required"},
      {"build " + d + "good.toml", 2, "--output is required"},
      {"list x", 2, ""},
      {"", 2, "subcommand"},
  };
  for (const Case& c : cases) {
    // Normally both output streams go to out.txt, which each run starts afresh. The cases with
    // their own redirect send the dump to /dev/full, where writing fails, and catch just the error
    // stream.
    const std::string redirect = c.redirect.empty() ? " >" + out + " 2>&1" : c.redirect;
    const int status = std::system((tool + " " + c.args + redirect).c_str());
    // The exit status has a meaning only if the process ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    const std::string said = ReadAll(out);
    // An empty expected text is found in any output, so those cases check the status alone.
    EXPECT_NE(said.find(c.inOutput), std::string::npos) << c.args << "\n" << said;
  }
  // These names were given as outputs to commands that failed, so nothing may exist under them.
  EXPECT_FALSE(std::filesystem::exists(dir / "never.qmt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nothing"));
  // Building, unbuilding and building again must give the same bytes, here through the command and
  // real files.
  EXPECT_EQ(ReadAll(dir / "again.qmt"), ReadAll(dir / "built.qmt"));
}

TEST(TableCommand, AFailedBuildLeavesTheOldFileAsItWas) {
  test::TempFolder folder;
  const std::filesystem::path dir = folder.Path();
  std::ofstream(dir / "table.qmt") << "the old table";
  // The source is well formed, but no x.wav exists beside it, so the build fails on the sound file
  // after the text itself has been read.
  std::ofstream(dir / "bad.toml") << SmallSource("[[sounds]]\nname = \"x\"\nfile = \"x.wav\"\n");
  const std::string tool = (test::ProgramDir() / "zem-table").string();
  const int status = std::system((tool + " build " + (dir / "bad.toml").string() + " -o " +
                                  (dir / "table.qmt").string() + " 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadAll(dir / "table.qmt"), "the old table");
  // Looks at whole names in the folder, so a partly written output under another name fails the
  // test too.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_TRUE(entry.path().filename() == "table.qmt" || entry.path().filename() == "bad.toml")
        << entry.path();  // no temporary file left behind
  }
}

}  // namespace
}  // namespace zem
