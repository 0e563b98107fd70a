// zem-table dump: the text for a person and the JSON for a program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "TableDump.h"
#include "tables/TableFixture.h"

namespace zem {
namespace {

// A strict JSON reader that only answers whether the text is one valid JSON value.
class JsonCheck {
 public:
  explicit JsonCheck(const std::string& s) : s_(s) {}
  bool Valid() {
    Space();
    if (!Value()) return false;
    Space();
    return i_ == s_.size();
  }

 private:
  void Space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool Eat(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool String() {
    if (!Eat('"')) return false;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i_ >= s_.size()) return false;
        const char e = s_[i_++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_++]))) return false;
          }
        } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool Value() {
    Space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') return String();
    if (c == '{') {
      ++i_;
      if (Eat('}')) return true;
      do {
        Space();
        if (!String() || !Eat(':') || !Value()) return false;
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++i_;
      if (Eat(']')) return true;
      do {
        if (!Value()) return false;
      } while (Eat(','));
      return Eat(']');
    }
    for (const char* word : {"true", "false", "null"}) {
      if (s_.compare(i_, std::strlen(word), word) == 0) {
        i_ += std::strlen(word);
        return true;
      }
    }
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) ||
                              std::string(".eE+-").find(s_[i_]) != std::string::npos)) {
      ++i_;
    }
    return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
  }
  const std::string& s_;
  size_t i_ = 0;
};

ParsedTable DemoTable() {
  test::TableFixture t;
  t.Info.title = "Say \"hi\" \\ \x01 caf\xE9 \x80";
  t.Info.tableCode = "DEMO";
  t.Info.KindPoints[3] = 100;
  t.Info.KindSound[3] = "bump";
  t.Info.Words[2] = Word{"SPIN", 1, 0, 5, 1, 1};
  t.Info.Friction = 0.25f;
  t.AddSound("bump", 44100);
  Cell& c = t.At(3, 4);
  c.kind = static_cast<int16_t>(CellKind::Bumper);
  c.soundName = "bump";
  c.sourceName = "x";
  c.params[5] = -9;
  t.At(18, 34).kind = static_cast<int16_t>(CellKind::BallStart);
  t.At(18, 34).params[1] = 3;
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

TEST(TableDump, JsonIsOneValidObjectWithTheModelsNames) {
  const std::string json = DumpTableJson(DemoTable(), "demo.qmt");
  EXPECT_TRUE(JsonCheck(json).Valid()) << json;
  for (const char* part :
       {"\"tableCode\": \"DEMO\"", "\"BallsPerGame\": 3", "\"KindPoints\": [0, 0, 0, 100,",
        "\"KindSound\": [", "\"Words\": [", "\"text\": \"SPIN\"",
        "{\"name\": \"bump\", \"offset\": 0, \"length\": 44100, \"milliseconds\": 1000}",
        "\"Friction\": 0.25", "\"x\": 3, \"y\": 4, \"kindName\": \"Bumper\", \"kind\": 3",
        "\"soundName\": \"bump\"", "\"params\": [0, 0, 0, 0, 0, -9, 0,", "\"StartAngle\": 64",
        "\"Rules\": []", "\"SoundSources\": [{\"X\": 3, \"Y\": 4, \"Name\": \"bump\"}]"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  EXPECT_EQ(json.find("\"wall\""), std::string::npos);  // zero fields are left out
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
  t.At(2, 2).kind = t.At(18, 34).kind = static_cast<int16_t>(CellKind::BallStart);
  t.At(2, 2).params[1] = 3;
  t.At(18, 34).params[1] = 8;
  t.At(18, 34).params[4] = 40;
  t.At(18, 34).params[5] = 56;
  const ParsedTable table = std::get<ParsedTable>(ParseTable(test::Shared(t.Bytes()), "d.qmt"));
  const std::string text = DumpTableText(table, "d.qmt");
  EXPECT_NE(text.find("start: (18, 34), heading drawn at each serve from 40 to 56"), std::string::npos)
      << text;
  const std::string json = DumpTableJson(table, "d.qmt");
  EXPECT_NE(json.find("\"StartX\": 18, \"StartY\": 34, \"StartAngle\": null"), std::string::npos)
      << json;
}

// The command itself: its exit status and where its words go.
TEST(TableDumpCommand, ExitsByWhatItWasGiven) {
  test::TempFolder folder;
  const std::vector<uint8_t> good = test::TableFixture().Bytes();
  std::ofstream(folder.Path() / "good.qmt", std::ios::binary)
      .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
  std::ofstream(folder.Path() / "short.qmt", std::ios::binary) << "abc";
  std::filesystem::create_directories(folder.Path() / "folder.qmt");
  const std::string tool = (test::ProgramDir() / "zem-table").string();
  const std::string out = (folder.Path() / "out.txt").string();
  struct Case {
    std::string args;
    int status;
    const char* inOutput;
  };
  const Case cases[] = {
      {"--help", 0, "dump --json FILE"},
      {"dump " + (folder.Path() / "good.qmt").string(), 0, "BallsPerGame: 3"},
      {"dump --json " + (folder.Path() / "good.qmt").string(), 0, "\"BallsPerGame\": 3"},
      {"dump " + (folder.Path() / "short.qmt").string(), 1, "Table \"short.qmt\": the file ends early"},
      {"dump " + (folder.Path() / "folder.qmt").string(), 1, "cannot read"},
      {"dump " + (folder.Path() / "missing.qmt").string(), 1, "cannot read"},
      {"dump", 2, "usage:"},
      {"list x", 2, "usage:"},
  };
  for (const Case& c : cases) {
    const int status = std::system((tool + " " + c.args + " >" + out + " 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    std::ifstream in(out);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(c.inOutput), std::string::npos) << c.args << "\n" << said;
  }
}

}  // namespace
}  // namespace zem
