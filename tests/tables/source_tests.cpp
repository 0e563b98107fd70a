// The table source: what a source builds to, every mistake with its line and column, the warnings,
// the sound conversion, and unbuild as build's inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "TableDump.h"
#include "authoring/SoundConvert.h"
#include "authoring/TableSource.h"
#include "authoring/TableUnbuild.h"
#include "game/GameState.h"
#include "game/GameTable.h"
#include "platform/Wav.h"
#include "support/TestWav.h"
#include "tables/Table.h"
#include "tables/TableFixture.h"

namespace zem {
namespace {

using test::Shared;
using test::TableFixture;
using Files = std::map<std::filesystem::path, std::shared_ptr<const std::vector<uint8_t>>>;

// A WAV file of any format the reader takes; sample(frame, channel) gives each value in -1..1.
std::vector<uint8_t> Wav(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate, size_t frames,
                         const std::function<double(size_t, int)>& sample) {
  // Samples are interleaved as WAV requires: all channels of frame 0, then all channels of frame
  // 1, and so on.
  std::vector<uint8_t> data;
  for (size_t f = 0; f < frames; ++f) {
    for (int ch = 0; ch < channels; ++ch) {
      const double v = sample(f, ch);
      // A float sample takes four bytes whatever bits says, so callers must pass 32 for the header
      // to agree. The bytes are copied in the machine's own order, which is WAV's order on a
      // little-endian machine.
      if (tag == WaveFormatFloat) {
        const float x = static_cast<float>(v);
        const auto* b = reinterpret_cast<const uint8_t*>(&x);
        data.insert(data.end(), b, b + 4);
      } else if (bits == 8) {
        // 8-bit WAV samples are unsigned around 128, so -1 becomes 1, 0 becomes 128 and 1 becomes
        // 255.
        data.push_back(static_cast<uint8_t>(std::lround(v * 127.0) + 128));
      } else {
        // Any depth other than 8 and 16 is scaled as 24-bit. The largest values are symmetric, so
        // -1 and 1 both fit.
        const auto x = static_cast<int32_t>(std::lround(v * (bits == 16 ? 32767.0 : 8388607.0)));
        // Low byte first. Shifting the unsigned value keeps the two's complement pattern, so a
        // 24-bit -1 is written as three bytes of 255.
        for (int k = 0; k < bits / 8; ++k) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * k)));
      }
    }
  }
  platform::WaveFormat format = platform::PcmFormat(channels, rate, bits);
  // The header is made for integer samples of the same size; a float file differs here by its tag.
  format.formatTag = tag;
  return platform::WavBytes(format, data);
}

// Mono and 16-bit, so the data is twice as many bytes as frames: Tone(100) gives the 200 bytes
// that later length checks expect. At the default rate it needs no conversion.
std::vector<uint8_t> Tone(size_t frames, uint32_t rate = 22050) {
  return Wav(WaveFormatPcm, 1, 16, rate, frames, [](size_t f, int) { return 0.5 * std::sin(f * 0.1); });
}

// Draws 37 lines of 37 characters, each ended by a newline. Marks are keyed (x, y), and cells
// without one become '.'. A mark outside the grid is never looked up, so it has no effect.
std::string Drawing(const std::map<std::pair<int, int>, char>& marks = {}) {
  std::string g;
  for (int y = 0; y < GridSize; ++y) {
    for (int x = 0; x < GridSize; ++x) {
      auto it = marks.find({x, y});
      g += it == marks.end() ? '.' : it->second;
    }
    g += "\n";
  }
  return g;
}

// A small playable source: a start, a drain and a bumper with its sound; `top` goes before the
// grid, `tail` after everything.
std::string Source(const std::string& top = "", const std::string& tail = "", const std::string& legend = "") {
  // The places of the three additions follow from TOML: a key belongs to the last table header
  // before it. So top stands ahead of any header, legend is added while [legend] is still open,
  // and tail should begin with a header of its own, or its keys would join the entry of the bump
  // sound.
  return "title = \"Test\"\nBallsPerGame = 3\n" + top + "grid = '''\n" +
         Drawing({{{18, 34}, '@'}, {{18, 36}, 'D'}, {{5, 2}, 'O'}}) + "'''\n" +
         "[legend]\n\"@\" = { kind = \"BallStart\", heading = \"up\" }\nD = { kind = \"Drain\" }\n"
         "O = { kind = \"Bumper\", soundName = \"bump\" }\n" + legend +
         "[[sounds]]\nname = \"bump\"\nfile = \"bump.wav\"\n" + tail;
}

// The returned function owns the map, so it can outlive the caller's copy. A path must match a key
// of the map as it stands, and null stands for a missing file.
SourceFileReader Reader(Files files) {
  return [files = std::move(files)](const std::filesystem::path& p) {
    auto it = files.find(p);
    return it == files.end() ? nullptr : it->second;
  };
}

// The one file that Source() names, 100 frames or 200 bytes long. Tests that need other files pass
// their own map.
Files Sounds() { return {{"src/bump.wav", Shared(Tone(100))}}; }

// The source is given the path src/table.toml though no such file exists. Error places begin with
// that path, and sound files are looked up under src/.
SourceBuildResult Build(const std::string& text, Files files = Sounds()) {
  return BuildTableSource(text, "src/table.toml", Reader(std::move(files)));
}

// For tests where failing to build is itself the failure. It reports the message and returns an
// empty build, because a fatal assertion can't be used in a function that returns a value. The
// caller therefore goes on running.
TableBuild MustBuild(const std::string& text, Files files = Sounds()) {
  SourceBuildResult r = Build(text, std::move(files));
  if (auto* e = std::get_if<SourceError>(&r)) {
    ADD_FAILURE() << e->message;
    return {};
  }
  return std::get<TableBuild>(std::move(r));
}

// After a failed parse the message is recorded first, then std::get throws, which ends the test
// instead of letting it go on with no table.
ParsedTable Parse(const std::vector<uint8_t>& bytes) {
  ParseResult r = ParseTable(Shared(bytes), "t.qmt");
  if (auto* e = std::get_if<TableError>(&r)) ADD_FAILURE() << e->Message();
  return std::get<ParsedTable>(std::move(r));
}

// "src/table.toml:<line>:<column>" of the first occurrence of needle in text.
std::string PlaceOf(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  // The search starts one before the needle, so that a needle beginning with a newline is not
  // taken for its own line's start. At index 0 there is nothing before it, and subtracting would
  // wrap round.
  const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 1;
  // Columns are counted in bytes, which equals characters as long as the text before the needle on
  // its line is ASCII.
  const size_t column = at - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1;
  return "src/table.toml:" + std::to_string(line) + ":" + std::to_string(column) + ":";
}

TEST(TableSource, GridLegendAndCellsByPositionLandWhereTheySay) {
  const std::string text = Source("", R"(
[[cell]]
at = [7, 3]
kind = "FlipperZone"
keyPair = 2
keyA = "Left"
keyB = 157
facing = "down-left"
splitColumn = 18
params = { 7 = 12, 63 = -5 }

[[cell]]
at = [5, 2]
points = 500

[kinds.Wall]
sound = "bump.wav"
)");
  // The added cells come after the grid and legend have placed theirs, so this one source shows a
  // cell made by position alone at (7, 3) and one that changes a drawn cell at (5, 2).
  const TableBuild t = MustBuild(text);
  // Cells lie row by row, so (18, 34) is index 18 + 37 × 34 = 1276. The written return type keeps
  // this a reference; without it each call would copy a cell.
  auto at = [&t](int x, int y) -> const Cell& { return t.Cells[static_cast<size_t>(x + GridSize * y)]; };
  EXPECT_TRUE(at(18, 34).Is(CellKind::BallStart));
  EXPECT_EQ(at(18, 34).params[param::BallStart::Heading], 0);  // "up"
  EXPECT_TRUE(at(18, 36).Is(CellKind::Drain));
  EXPECT_TRUE(at(34, 18).Is(CellKind::Empty));  // x first, y down: not transposed
  // A cell by position keeps what the legend gave and overrides the rest.
  EXPECT_TRUE(at(5, 2).Is(CellKind::Bumper));
  EXPECT_EQ(at(5, 2).soundName, "bump");
  EXPECT_EQ(at(5, 2).points, 500);
  const Cell& zone = at(7, 3);
  EXPECT_TRUE(zone.Is(CellKind::FlipperZone));
  EXPECT_EQ(zone.params[param::FlipperZone::KeyPair], 2);
  EXPECT_EQ(zone.params[param::FlipperZone::KeyA], 203);  // Left
  // A key can be given by name, as keyA is, or by its number, as here.
  EXPECT_EQ(zone.params[param::FlipperZone::KeyB], 157);
  EXPECT_EQ(zone.params[param::FlipperZone::Facing], 5);    // down-left
  EXPECT_EQ(zone.params[param::FlipperZone::SplitColumn], 18);
  // Entries under params set the slots by index and stand beside the named parameters of the same
  // cell.
  EXPECT_EQ(zone.params[7], 12);
  EXPECT_EQ(zone.params[63], -5);
  // The Wall kind's sound "bump.wav" refers to the sound already defined, so it must not add a
  // second one.
  EXPECT_EQ(t.Info.Sounds.size(), 1u);
  // 100 frames of two bytes, unchanged because the file is already in the table's format.
  EXPECT_EQ(t.Info.Sounds[0].length, 200);
  EXPECT_EQ(t.Info.KindSound[1], "bump.wav");  // a kind's sound is found by the name's key, "bump"
  // The message after << is evaluated only when the check fails, and then there is a first warning
  // to read.
  EXPECT_TRUE(t.Warnings.empty()) << t.Warnings[0];
  // The writer's bytes load to the same cells.
  EXPECT_EQ(Parse(WriteTable(t.Info, t.Cells)).Cells, t.Cells);
}

TEST(TableSource, EveryMistakeNamesItsLineAndColumn) {
  struct Case {
    std::string text;
    std::string needle;  // where the message must point
    std::string says;
  };
  std::string shortLine = Source();
  shortLine.replace(shortLine.find("....@"), 5, "...@");
  std::string fewLines = Source();
  // Removes the first row of dots alone with its newline, 38 characters in all, which leaves 36
  // rows.
  fewLines.erase(fewLines.find(std::string(37, '.') + "\n"), 38);
  // Each needle is chosen so that its first occurrence is the mistake. In the '?' case "....@"
  // starts at x = 14, as '@' is at 18, so the character after its first is cell 15 of row 34. The
  // case with an empty message checks the place alone, since its words come from the TOML parser.
  const Case cases[] = {
      {Source("", "", "B = { kind = \"Bumpr\" }\n"), "\"Bumpr\"", "unknown kind \"Bumpr\""},
      {Source("", "", "B = { kind = \"Bumper\", sound = \"x\" }\n"), "sound = \"x\"", "unknown field or parameter \"sound\" for a Bumper"},
      {Source("", "", "B = { kind = \"Bumper\", keyA = 1 }\n"), "keyA", "unknown field or parameter \"keyA\""},
      {Source("Tilt = 1\n"), "Tilt", "unknown key \"Tilt\""},
      {Source("", "", "B = { kind = \"Wall\", hitFlagVar = 65 }\n"), "65", "hitFlagVar is 65, outside 0..64"},
      {Source("", "", "B = { kind = \"Wall\", wall = 256 }\n"), "256", "wall is 256, outside 0..255"},
      {Source("", "", "B = { kind = \"Wall\", hitFlagMode = 40000 }\n"), "40000", "outside -32768..32767"},
      {Source("", "", "B = { kind = \"Gate\", closeFlag = 99 }\n"), "99", "closeFlag (a variable index) is 99, outside 0..64"},
      {Source("", "[[words]]\nindex = 17\ntext = \"A\"\n"), "17", "the word's index is 17, outside 0..16"},
      {Source("", "", "B = { kind = \"Letter\", word = 17 }\n"), "17", "word (a word) is 17"},
      {Source("", "", "B = { kind = \"FlipperZone\", keyPair = 17 }\n"), "17", "keyPair (a key pair) is 17, outside 0..16"},
      {Source("", "", "B = { kind = \"FlipperZone\", keyA = 256 }\n"), "256", "keyA (a key code) is 256, outside 0..255"},
      {Source("", "", "B = { kind = \"FlipperZone\", keyA = \"Lefty\" }\n"), "\"Lefty\"", "unknown key name \"Lefty\""},
      {Source("", "", "B = { kind = \"Teleport\", heading = \"sideways\" }\n"), "\"sideways\"", "unknown direction"},
      {Source("", "[[cell]]\nat = [37, 0]\n"), "37, 0", "x is 37, outside 0..36"},
      {Source("", "[[cell]]\nat = [0, 40]\n"), "40]", "y is 40, outside 0..36"},
      {Source("", "", "B = { kind = \"Wall\", params = { 64 = 1 } }\n"), "64 = 1", "params takes indices 0..63"},
      {shortLine, "...@", "grid line 35 has 36 characters"},
      {fewLines, "'''\n", "the grid has 36 lines"},
      {[] { std::string s = Source(); s[s.find("....@") + 1] = '?'; return s; }(), "?", "the legend does not define '?' (cell 15, 34)"},
      {Source("", "[kinds.Bumper]\nsound = \"boing\"\n"), "\"boing\"", "sound \"boing\" (the Bumper kind's sound) is used but not defined"},
      {Source("IntroSoundName = \"hello\"\n"), "\"hello\"", "sound \"hello\" (IntroSoundName) is used but not defined"},
      {Source("", "", "B = { kind = \"Wall\", soundName = \"bump.wav\" }\n"), "\"bump.wav\" }",
       "sound \"bump.wav\" (field soundName) is used but not defined"},  // a cell's sound by its whole name
      {Source("", "[[sounds]]\nname = \"gone\"\nfile = \"gone.wav\"\n"), "\"gone.wav\"", "sound file \"gone.wav\" is missing"},
      {Source("", "[[sounds]]\nname = \"text\"\nfile = \"notes.txt\"\n"), "\"notes.txt\"", "is not a WAV file the program reads: not a RIFF WAVE file"},
      {Source("BallsPerGame = 0\n"), "0\ngrid", "cannot redefine existing integer 'BallsPerGame'"},
      {Source("Speed = = 1\n"), "= 1", ""},
      {Source("", "[kinds.Plunger]\npoints = 5\n"), "Plunger", "unknown kind \"Plunger\""},
      {Source("", "", "Friction = 0.5\n"), "Friction", "top-level keys such as Friction go before the first [table]"},
      {Source("aimTargets = [\"bump\", \"buoy\"]\n"), "\"buoy\"", "sound \"buoy\" (an aiming target) is used but not defined"},
      {Source("aimTargets = \"bump\"\n"), "\"bump\"\n", "aimTargets must be"},
      {Source("aimTargets = [3]\n"), "3]", "an aiming target must be a string"},
      // A character beyond ASCII where toml++ 3.3 looks for whitespace: settings_fuzz's find is
      // refused; toml++'s own report (#190) reads as TOML has it.
      {Source("", "", "B = { kind = \"Bumper\" } \u2eff\n"), "\u2eff", "a character beyond ASCII outside a string or comment"},
      {Source("aimTargets = [\"\"\"\\\n\u00a7\"\"\"]\n"), "\"\"\"\\", "sound \"\u00a7\" (an aiming target) is used but not defined"},
  };
  for (const Case& c : cases) {
    Files files = Sounds();
    // Two bytes that are present but no WAV file, for the case that must be told apart from a
    // missing file.
    files["src/notes.txt"] = Shared({'h', 'i'});
    SourceBuildResult r = Build(c.text, files);
    const auto* e = std::get_if<SourceError>(&r);
    // Stops the test here, as the checks below read through e.
    ASSERT_NE(e, nullptr) << c.text;
    std::string place = PlaceOf(c.text, c.needle);
    if (c.needle == "'''\n") place = PlaceOf(c.text, "'''");
    // Swaps the column while keeping the line. The search starts at the last digit of the column,
    // so it finds the colon before it: "src/table.toml:38:15:" becomes "src/table.toml:38:37:".
    // The row has 36 characters, so 37 is the first column after them.
    if (c.needle == "...@") place = place.substr(0, place.rfind(':', place.size() - 2)) + ":37:";  // just past its end
    EXPECT_TRUE(e->message.starts_with(place)) << e->message << "\nexpected at " << place;
    EXPECT_NE(e->message.find(c.says), std::string::npos) << e->message;
  }
  // A FlipperZone whose key pair index was given by number outside 0..16 would not load.
  const std::string text = Source("", "[[cell]]\nat = [1, 1]\nkind = \"FlipperZone\"\nparams = { 1 = 20 }\n");
  SourceBuildResult r = Build(text);
  ASSERT_TRUE(std::holds_alternative<SourceError>(r));
  // A value given by index is judged once the cell is complete, and the message points to the
  // cell's position, not to the 20 in params.
  EXPECT_TRUE(std::get<SourceError>(r).message.starts_with(PlaceOf(text, "[1, 1]")));
  EXPECT_NE(std::get<SourceError>(r).message.find("key pair 20, outside 0..16"), std::string::npos);
}

// aimTargets names the sounds a player aims at, most wanted first: the build keeps them beside the
// table (the .qmt file has no place for them), and they can be read from the source alone.
TEST(TableSource, AimingTargetsAreKeptInTheirOrderAndReadWithoutABuild) {
  // Both names use the same file, so a second sound needs no second WAV. The targets are listed in
  // the order the checks expect.
  const std::string text = Source("aimTargets = [\"bump\", \"bell\"]\n", "[[sounds]]\nname = \"bell\"\nfile = \"bump.wav\"\n");
  const TableBuild t = MustBuild(text);
  EXPECT_EQ(t.AimTargets, (std::vector<std::string>{"bump", "bell"}));
  EXPECT_TRUE(t.Warnings.empty()) << t.Warnings.front();  // a target is a use of its sound
  // Leaving the key out is no error: the list is empty.
  EXPECT_TRUE(MustBuild(Source()).AimTargets.empty());

  test::TempFolder folder;
  const auto path = folder.Path() / "table.toml";
  std::ofstream(path) << text;
  // The folder holds no bump.wav, so a build of this source would fail; reading the targets must
  // succeed without the sounds.
  const auto read = ReadAimTargets(path);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(read));
  EXPECT_EQ(std::get<std::vector<std::string>>(read), (std::vector<std::string>{"bump", "bell"}));
  // Opening for output empties the file first, so the bad list is its whole content. The 1 comes
  // after the 14 characters "aimTargets = [", which makes column 15.
  std::ofstream(path) << "aimTargets = [1]\n";
  const auto bad = ReadAimTargets(path);
  ASSERT_TRUE(std::holds_alternative<SourceError>(bad));
  EXPECT_TRUE(std::get<SourceError>(bad).message.starts_with(path.string() + ":1:15:")) << std::get<SourceError>(bad).message;
  // A source that can't be opened is reported as an error and not as an empty list.
  EXPECT_TRUE(std::holds_alternative<SourceError>(ReadAimTargets(folder.Path() / "none.toml")));
}

TEST(TableSource, WarningsNameWhatIsMissingOrUnused) {
  // The grid lacks a start and a drain, the flipper zone has no key, and "AB" has a Letter cell
  // for A but none for B. Of the two sounds that nothing refers to, only "spare" is expected to be
  // reported: a desc_ sound counts as used by being a description.
  const std::string text = "BallsPerGame = 1\ngrid = '''\n" + Drawing({{{3, 3}, 'F'}, {{4, 4}, 'L'}}) +
                           "'''\n[legend]\nF = { kind = \"FlipperZone\" }\nL = { kind = \"Letter\", letter = \"A\" }\n"
                           "[[words]]\ntext = \"AB\"\n[[sounds]]\nname = \"spare\"\nfile = \"bump.wav\"\n"
                           "[[sounds]]\nname = \"desc_rules\"\nfile = \"bump.wav\"\n";
  const TableBuild t = MustBuild(text);
  // The [[words]] entry gives no index, and the warning about it must speak of word 0.
  const std::pair<std::string, std::string> expected[] = {
      {"'''", "no BallStart"},
      {"'''", "no Drain"},
      {"F\n", "the FlipperZone at cell (3, 3) has no key"},
      {"\"AB\"", "word 0 has the letter B but no Letter cell"},
      {"\"spare\"", "sound \"spare\" is defined but nothing uses it"},
  };
  // The count must match exactly, so an extra warning, such as one for desc_rules, fails the test.
  // The search below does not depend on their order.
  ASSERT_EQ(t.Warnings.size(), std::size(expected)) << ::testing::PrintToString(t.Warnings);
  for (const auto& [needle, what] : expected) {
    const std::string place = needle == "F\n" ? "src/table.toml:6:4:" : PlaceOf(text, needle);
    // A plain reference for the lambda to capture, because not every compiler lets a lambda
    // capture a structured binding.
    const std::string& says = what;
    const bool found = std::any_of(t.Warnings.begin(), t.Warnings.end(), [&](const std::string& w) {
      return w.starts_with(place + " warning: ") && w.find(says) != std::string::npos;
    });
    EXPECT_TRUE(found) << says << " at " << place << "\n" << ::testing::PrintToString(t.Warnings);
  }
}

TEST(TableSource, SoundsAreConvertedToMono22050) {
  constexpr size_t frames = 44100;  // one second
  struct Case {
    std::vector<uint8_t> wav;
    size_t bytes;
    bool converted;
  };
  // The inner function copies hz and rate, since it is called after the outer one has returned.
  // The second channel is half as loud as the first, so a mix can be told from simply taking one
  // channel: the mean of 0.5 and 0.25 is 0.375.
  auto sine = [](double hz, uint32_t rate) {
    return [hz, rate](size_t f, int ch) { return (ch == 0 ? 0.5 : 0.25) * std::sin(2 * M_PI * hz * f / rate); };
  };
  // Each input lasts one second, so each must give 22050 samples, or 44100 bytes. The second is
  // already mono, 16-bit and 22050 Hz, and it must pass without being marked as converted.
  const Case cases[] = {
      {Wav(WaveFormatPcm, 2, 16, 44100, frames, sine(1000, 44100)), 44100, true},
      {Wav(WaveFormatPcm, 1, 16, 22050, 22050, sine(1000, 22050)), 44100, false},
      {Wav(WaveFormatPcm, 1, 8, 11025, 11025, sine(1000, 11025)), 44100, true},
      {Wav(WaveFormatPcm, 2, 24, 48000, 48000, sine(1000, 48000)), 44100, true},
      {Wav(WaveFormatFloat, 1, 32, 22050, 22050, sine(1000, 22050)), 44100, true},
  };
  for (const Case& c : cases) {
    TableSamples s;
    std::string error;
    ASSERT_TRUE(TableSamplesOfWav(c.wav, s, error)) << error;
    EXPECT_EQ(s.bytes.size(), c.bytes) << DescribeFormat(s.from);
    EXPECT_EQ(s.converted, c.converted) << DescribeFormat(s.from);
    // Still a 1 kHz tone at 22,050 Hz: 2,000 sign changes in the second, and the level of the mix
    // of its channels.
    int crossings = 0;
    double peak = 0;
    int16_t last = 0;
    // Starts 1000 samples in, so that the beginning of the converted sound does not affect the
    // measurement. The bound keeps both bytes of a sample inside the data.
    for (size_t i = 2000; i + 1 < s.bytes.size(); i += 2) {
      // Joins low and high byte, then restores the sign: 255 and 255 make 65535, which as a 16-bit
      // value is -1.
      const auto v = static_cast<int16_t>(s.bytes[i] | (s.bytes[i + 1] << 8));
      if ((v < 0) != (last < 0)) ++crossings;
      peak = std::max(peak, std::fabs(v / 32768.0));
      last = v;
    }
    // The skipped part is left out of the expectation as well: 2000 × 42100 / 44100 is about 1909
    // sign changes. The margin of 12 allows for the cut at the start and for samples near zero.
    EXPECT_NEAR(crossings, 2000 * (s.bytes.size() - 2000) / 44100.0, 12) << DescribeFormat(s.from);
    EXPECT_NEAR(peak, s.from.channels == 2 ? 0.375 : 0.5, 0.02) << DescribeFormat(s.from);
  }

  // The build says what it converted, and where.
  Files files{{"src/bump.wav", Shared(Wav(WaveFormatPcm, 2, 16, 44100, 4410, sine(440, 44100)))}};
  const std::string text = Source();
  const TableBuild t = MustBuild(text, files);
  ASSERT_EQ(t.Conversions.size(), 1u);
  // The note starts with the place of the file name in the source, as errors do, and names both
  // the sound and its file.
  EXPECT_EQ(t.Conversions[0], PlaceOf(text, "\"bump.wav\"") +
                                  " sound \"bump\" (bump.wav): 44100 Hz stereo 16-bit converted to 22050 Hz mono 16-bit");
  // 4410 frames at 44100 Hz last 0.1 s. That is 2205 samples at 22050 Hz, or 4410 bytes; the
  // equality with the input's frame count is chance.
  EXPECT_EQ(t.Info.Sounds[0].length, 4410);
}

// The table unbuilt to a source with its files, and that source built again.
TableBuild Rebuild(const ParsedTable& table, std::string* source = nullptr) {
  const UnbuiltTable u = UnbuildTable(table, "t.qmt");
  // Handed out before the build is tried, so the caller has the text to print even when building
  // it fails.
  if (source) *source = u.source;
  Files files;
  // Unbuilt files are named relative to their source, so they get the folder of the path given to
  // the build below.
  for (const auto& [name, bytes] : u.files) files["out/" + name] = Shared(bytes);
  SourceBuildResult r = BuildTableSource(u.source, "out/table.toml", Reader(files));
  if (auto* e = std::get_if<SourceError>(&r)) {
    ADD_FAILURE() << e->message << "\n" << u.source;
    return {};
  }
  return std::get<TableBuild>(std::move(r));
}

// A table's bytes unbuilt and built again: the same model and the same bytes. (Grids are large,
// so each fixture lives in its own frame.)
void ExpectRoundTrip(const std::vector<uint8_t>& bytes) {
  // Works on parsed tables on both sides, so what is compared is what a loader sees and not just
  // what the builder holds in memory.
  const ParsedTable original = Parse(bytes);
  std::string source;
  const TableBuild rebuilt = Rebuild(original, &source);
  const std::vector<uint8_t> again = WriteTable(rebuilt.Info, rebuilt.Cells);
  const ParsedTable reparsed = Parse(again);
  // The JSON comes first among the checks because its difference shows which named value changed.
  EXPECT_EQ(DumpTableJson(reparsed, "t.qmt"), DumpTableJson(original, "t.qmt")) << source;
  EXPECT_EQ(reparsed.Cells, original.Cells);
  EXPECT_EQ(reparsed.Info.Reserved, original.Info.Reserved);
  // The strictest check, as it also covers order and unused bytes. Comparing inside EXPECT_TRUE
  // prints the source on failure and not two long byte lists.
  EXPECT_TRUE(again == bytes) << source;
}

// Fixtures of the loader's tests and the corners of the format: each unbuilds and builds back to
// the same model and the same bytes (a block of another layout is kept whole beside the source).
TEST(TableSource, UnbuildThenBuildGivesTheSameTable) {
  // Lambdas that capture nothing convert to function pointers, so a table is built only when its
  // case runs and is gone once its bytes are returned.
  const std::pair<const char*, std::vector<uint8_t> (*)()> cases[] = {
      {"rich", [] { return test::RichTable().Bytes(); }},
      {"empty", [] { return TableFixture().Bytes(); }},
      {"no sounds, U > 0",
       [] {
         TableFixture t;
         t.Info.SampleUpper = 5000;  // S = 0 with U > 0
         return t.Bytes();
       }},
      {"four sounds, a repeated name, short ones",
       [] {
         TableFixture t;
         // Distinct seeds give the sounds different bytes, so mixing two of them up would show.
         for (int n = 0; n < 4; ++n) t.AddSound("s" + std::to_string(n), 10, static_cast<uint8_t>(n));
         t.AddSound("s1", 6);   // a name already taken
         t.AddSound("odd", 3);  // not whole samples
         t.AddSound("one", 1);
         return t.Bytes();
       }},
      {"overlapping sounds and unused bytes",
       [] {
         TableFixture t;
         t.AddSound("a", 100);
         t.AddSound("b", 100);
         // Of the 200 bytes in the block, a covers 0 to 99 and b now covers 50 to 149. Writing the
         // sounds one after another would lose both the overlap and the tail.
         t.Info.Sounds[1].offset = 50;  // overlaps a, and the block's last 50 bytes are unused
         t.AddSound("", 0);
         t.Info.Sounds[2].offset = 7777;  // an entry without a name is never read
         t.Info.Sounds[2].length = -3;
         return t.Bytes();
       }},
      {"values outside the named ranges",
       [] {
         TableFixture t;
         Cell& c = t.At(2, 3);
         c.kind = static_cast<int16_t>(CellKind::FlipperZone);
         c.params[param::FlipperZone::KeyPair] = 16;
         c.params[param::FlipperZone::KeyA] = 999;   // a key code the named parameter does not take
         c.params[param::FlipperZone::Facing] = 9;     // no direction
         c.hitFlagVar = 200;  // outside the variables, kept raw
         c.wallVar = 65;
         t.At(4, 4).kind = 30;  // a kind the game treats as Empty
         t.At(4, 4).params[1] = 7;
         t.At(5, 5).soundName = "nowhere";  // a sound the table lacks
         t.At(6, 6).kind = static_cast<int16_t>(CellKind::BallStart);
         t.At(6, 6).params[param::BallStart::Heading] = -1;
         t.Info.KindSound[25] = "k25";
         t.Info.Words[3] = Word{"Q[", 9, 9, 200, 255, 9};
         // Infinity, a very small number and negative zero are values that a careless number
         // format would lose on the way through text.
         t.Info.KickPower = std::numeric_limits<float>::infinity();
         t.Info.Friction = 1e-30f;
         // Negative zero compares equal to zero, so a lost sign would pass a comparison of floats;
         // the comparison of bytes catches it.
         t.Info.Slope = -0.0f;
         std::string all;
         // Each character code but 0, so quotes, backslashes, line breaks and bytes above 127 all
         // pass through the source's string escapes.
         for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
         t.Info.title = all;
         // The length is given because a string made from the literal alone would end at the zero
         // in its middle.
         t.At(7, 7).text = std::string("a\0b", 3);
         return t.Bytes();
       }},
      {"more distinct cells than the legend has characters",
       [] {
         TableFixture t;
         // Fills the grid from the top left, 37 cells to a row. Kind and points come from the
         // remainder and the quotient of i by 24, so no two cells are alike: cell 25 is at (25, 0)
         // with kind 2 and 1 point. The 300 different cells can't all have a legend character.
         for (int i = 0; i < 300; ++i) {
           Cell& c = t.At(i % 37, i / 37);
           c.kind = static_cast<int16_t>(1 + i % 24);
           c.points = i / 24;
         }
         return t.Bytes();
       }},
  };
  for (const auto& [name, bytes] : cases) {
    // Names the case in failures reported from inside ExpectRoundTrip, which would otherwise show
    // the same lines for each table.
    SCOPED_TRACE(name);
    ExpectRoundTrip(bytes());
  }
}

TEST(TableSource, SourceToTableToSourceToTable) {
  // Unlike the round trips above, this one starts from a written source, so it can also check how
  // the unbuilt text reads.
  const std::string text = Source("tableCode = \"T1\"\nFriction = 0.1\n",
                                  "[kinds.Bumper]\npoints = 100\nsound = \"bump\"\n"
                                  "[[words]]\nindex = 4\ntext = \"OK\"\ncompleteVar = 7\n");
  const TableBuild first = MustBuild(text);
  const std::vector<uint8_t> bytes = WriteTable(first.Info, first.Cells);
  std::string source;
  const TableBuild second = Rebuild(Parse(bytes), &source);
  EXPECT_TRUE(WriteTable(second.Info, second.Cells) == bytes) << source;
  // The unbuilt source reads as a person would write it.
  for (const char* part : {"tableCode = \"T1\"", "Friction = 0.1\n", "\"@\" = { kind = \"BallStart\" }",
                           "\"O\" = { kind = \"Bumper\", soundName = \"bump\" }", "file = \"bump.wav\"",
                           "[kinds.Bumper]\npoints = 100"}) {
    EXPECT_NE(source.find(part), std::string::npos) << part << "\n" << source;
  }
}

TEST(TableSource, ThePracticeTableLoads) {
  const std::filesystem::path dir = test::ProgramDir() / "tables";
  auto bytes = ReadTableBytes(dir / "2-practice.qmt");
  // The bytes are read through the pointer next, so a missing table file must stop the test here.
  ASSERT_NE(bytes, nullptr);
  const ParsedTable t = Parse(*bytes);
  EXPECT_EQ(t.Info.title, "Practice");
  const DerivedGrid d = DeriveGrid(t.Cells);
  ASSERT_TRUE(d.Start.has_value());
  // Checks that the flipper keys come out of the grid under key pair 1, not just that some cell
  // has them.
  EXPECT_TRUE(d.KeyPairs[1].has_value());
  // A size over 1000 bytes rules out a file with a WAV header and hardly any sound.
  EXPECT_TRUE(std::filesystem::file_size(dir / "title_2-practice.wav") > 1000);

  test::TableProgram program;
  // The program has a temporary folder of its own, so the table is copied there before it can be
  // loaded by name.
  program.WriteBytes("2-practice.qmt", *bytes);
  LoadGameTable(program.p(), "2-practice.qmt");
  // Pinned to the table's present content: adding or removing a sound in its source changes this
  // number.
  EXPECT_EQ(program.p().Table.TableSounds.size(), 18u);  // seven element sounds, eleven descriptions
}

TEST(TableSource, ABuiltSourceLoadsWithItsConvertedSounds) {
  // 8820 frames at 44100 Hz are 0.2 s, which makes 4410 mono samples at 22050 Hz.
  const std::vector<uint8_t> stereo =
      Wav(WaveFormatPcm, 2, 16, 44100, 8820, [](size_t f, int) { return 0.3 * std::sin(f * 0.05); });
  // This helper finds files by bare name beside a source of its own path, so the keys have no src/
  // in front, unlike those in Sounds().
  const TableFixture t = test::FromSource(Source("", "[[sounds]]\nname = \"desc_hello\"\nfile = \"hello.wav\"\n"),
                                          {{"bump.wav", Tone(100)}, {"hello.wav", stereo}});
  test::TableProgram program;
  // Writes the built model to a file and loads that, so the converted sounds pass through the real
  // format before they are checked.
  program.Load("source.qmt", t);
  const TableState& s = program.p().Table;
  EXPECT_EQ(s.Info.title, "Test");
  EXPECT_EQ(s.TableSounds.at("bump").SizeBytes(), 200u);
  EXPECT_EQ(s.TableSounds.at("desc_hello").SizeBytes(), 8820u);  // 0.2 s at 22,050 Hz mono
  ASSERT_EQ(s.Descriptions.size(), 2u);
  // The place where the drawing has '@', column 18 of row 34, has become the ball's starting
  // point.
  EXPECT_EQ(program.p().Game.StartX, 18.0f);
  EXPECT_EQ(program.p().Game.StartY, 34.0f);
}

// The build renders a table's sounds into a folder of their own and names it with --sounds: a
// sound's file is found beside the source first, then in each sound folder in turn.
TEST(TableSource, SoundFilesMissingBesideTheSourceAreFoundInTheSoundFolders) {
  // One sound file is named plainly and one in a subfolder, which must be kept when the search
  // moves to another folder.
  const std::string text =
      Source("", "[[sounds]]\nname = \"desc_bump\"\nfile = \"desc/bump.wav\"\n");
  // Gives -1 for a name the table lacks, which no expected length equals.
  auto lengthOf = [](const TableBuild& b, const std::string& name) {
    for (const TableSound& s : b.Info.Sounds) {
      if (s.name == name) return s.length;
    }
    return -1;
  };
  // Each file has its own length, so the length in the table tells which one was used: 200, 600,
  // 800 or 1000 bytes.
  const Files files = {{"src/bump.wav", Shared(Tone(100))},
                       {"gen/bump.wav", Shared(Tone(300))},
                       {"gen/desc/bump.wav", Shared(Tone(400))},
                       {"more/desc/bump.wav", Shared(Tone(500))}};
  SourceBuildResult r = BuildTableSource(text, "src/table.toml", Reader(files), {"gen", "more"});
  ASSERT_TRUE(std::holds_alternative<TableBuild>(r)) << std::get<SourceError>(r).message;
  EXPECT_EQ(lengthOf(std::get<TableBuild>(r), "bump"), 200);       // beside the source wins
  EXPECT_EQ(lengthOf(std::get<TableBuild>(r), "desc_bump"), 800);  // the first folder that has it

  // The same source with desc/bump.wav nowhere to be found. The message must list the sound
  // folders in the order they are searched.
  r = BuildTableSource(text, "src/table.toml", Reader({{"src/bump.wav", Shared(Tone(100))}}), {"gen", "more"});
  ASSERT_TRUE(std::holds_alternative<SourceError>(r));
  EXPECT_NE(std::get<SourceError>(r).message.find(
                "sound file \"desc/bump.wav\" is missing (looked for beside the source and in gen, more)"),
            std::string::npos)
      << std::get<SourceError>(r).message;
}

TEST(TableSource, TheFormatDocumentsExampleBuilds) {
  std::ifstream in(std::filesystem::path(ZEM_SOURCE_DIR) / "docs" / "table-source.md");
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The example is the first fenced block marked as TOML, so another one put before it in the
  // document would be tested in its place.
  const size_t start = doc.find("```toml\n");
  ASSERT_NE(start, std::string::npos);
  // The opening fence with its newline is 8 characters long. Searching after it finds the closing
  // fence and not the opening one again.
  const size_t end = doc.find("```", start + 8);
  const std::string example = doc.substr(start + 8, end - start - 8);
  // Builds with the default files, so the only sound file the example can rely on is bump.wav.
  const TableBuild t = MustBuild(example);
  EXPECT_TRUE(t.Warnings.empty()) << ::testing::PrintToString(t.Warnings);
  // Cell (10, 3) is index 10 + 37 × 3 = 121. It must have both its points and its sound, so the
  // example has to keep a bumper there.
  EXPECT_EQ(t.Cells[10 + GridSize * 3].points, 500);
  EXPECT_EQ(t.Cells[10 + GridSize * 3].soundName, "bump");
}

}  // namespace
}  // namespace zem
