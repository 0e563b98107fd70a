// The table file: its encoding, the writer as the loader's inverse, every load error, and what a
// load installs (sounds, sources, description list, derived lists).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

#include "game/GameState.h"
#include "game/GameTable.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "tables/ElementParams.h"
#include "tables/Table.h"
#include "tables/TableFixture.h"

namespace zem {
namespace {

using test::Shared;
using test::RichTable;
using test::TableFixture;
using test::TableProgram;
using Kind = TableError::Kind;

// Parses bytes that a test expects to be valid. ParseTable returns either a table or an error. On
// an error this first records the loader's message as a test failure, then std::get throws because
// the variant holds the other type, so the calling test stops here instead of going on with an
// empty table.
ParsedTable MustParse(const std::vector<uint8_t>& bytes) {
  ParseResult r = ParseTable(Shared(bytes), "t.qmt");
  // Without this line a refused file would show up only as a bad variant access, with no hint of
  // what the loader objected to.
  if (auto* e = std::get_if<TableError>(&r)) ADD_FAILURE() << e->Message();
  return std::get<ParsedTable>(std::move(r));
}

TEST(TableFile, WriterIsTheLoadersInverse) {
  const TableFixture rich = RichTable();
  const std::vector<uint8_t> bytes = rich.Bytes();
  const ParsedTable parsed = MustParse(bytes);
  // Bytes to model and back to bytes must give the identical file. The field checks below are
  // still needed, since a mistake made the same way in both directions would cancel out here.
  EXPECT_EQ(WriteTable(parsed.Info, parsed.Cells), bytes);

  // The model comes back field for field.
  EXPECT_EQ(parsed.Cells, rich.Cells);
  EXPECT_EQ(parsed.Info.Sounds, rich.Info.Sounds);
  EXPECT_EQ(parsed.Info.Words, rich.Info.Words);
  EXPECT_EQ(parsed.Info.Reserved, rich.Info.Reserved);
  EXPECT_EQ(parsed.Info.KindSound, rich.Info.KindSound);
  EXPECT_EQ(parsed.Info.KindPoints, rich.Info.KindPoints);
  EXPECT_EQ(parsed.Info.title, rich.Info.title);
  EXPECT_EQ(parsed.Info.Friction, rich.Info.Friction);
  EXPECT_EQ(parsed.Info.MaxStepDelay, 200);
  EXPECT_EQ(parsed.Info.KindPoints[0], 0);
  // The sample block is a slice of the file's own bytes, not a copy.
  EXPECT_EQ(parsed.Info.SampleData.owner.get(), parsed.File.get());
  EXPECT_EQ(parsed.Info.SampleData.length, 5400u);
  // Offset plus length reaching the file size shows that the sample block is the last thing in the
  // file, with nothing after it.
  EXPECT_EQ(parsed.Info.SampleData.offset + parsed.Info.SampleData.length, bytes.size());
}

// Covers three outcomes: a normal write that reads back identical, a target that can be opened but
// fails when data reaches it, and a path that cannot be opened. The second one matters because a
// writer that checks only the opening of the file would report success there.
TEST(TableFile, WritingAFileReportsWhetherItsBytesArrived) {
  const TableFixture rich = RichTable();
  const auto file = std::filesystem::path(::testing::TempDir()) / "written.qmt";
  ASSERT_TRUE(WriteTableFile(file, rich.Info, rich.Cells));
  EXPECT_EQ(*ReadTableBytes(file), rich.Bytes());
  std::filesystem::remove(file);
  // A device that takes no bytes, and a folder that does not exist.
  EXPECT_FALSE(WriteTableFile("/dev/full", rich.Info, rich.Cells));
  // The file name itself is fine here; what fails is its parent, so this also shows that the
  // writer does not create folders on the way.
  EXPECT_FALSE(WriteTableFile(file.parent_path() / "no such folder" / "x.qmt", rich.Info, rich.Cells));
}

// Six entries, four of them listed as skipped. Entry 1 is a usable sound, and entry 2 has no name
// and is passed over without a report. Entry 4 is long enough to play, yet it is refused because
// entry 0 holds the name "short", even though entry 0 was itself skipped.
TEST(TableFile, SoundEntriesThatALoadSkipsAreListedWithTheirReason) {
  TableFixture t;
  t.AddSound("short", 1, 1);
  t.AddSound("bumper", 400, 2);
  t.AddSound("", 0, 3);
  t.AddSound("bumper", 200, 4);
  t.AddSound("short", 300, 5);
  t.AddSound("empty", 0, 6);
  const ParsedTable parsed = MustParse(t.Bytes());
  using Reason = SkippedSound::Reason;
  const struct {
    size_t entry;
    const char* name;
    Reason reason;
    const char* why;
  } expected[] = {
      {0, "short", Reason::TooShort, "1 byte, shorter than one sample"},
      {3, "bumper", Reason::NameTaken, "the name is taken by entry 1"},
      {4, "short", Reason::NameTaken, "the name is taken by entry 0"},
      {5, "empty", Reason::TooShort, "0 bytes, shorter than one sample"},
  };
  // Must be an ASSERT: the loop below indexes Skipped by the expected count and would read past
  // its end if the parser listed fewer.
  ASSERT_EQ(parsed.Skipped.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parsed.Skipped[i].entry, expected[i].entry);
    EXPECT_EQ(parsed.Skipped[i].name, expected[i].name);
    EXPECT_EQ(parsed.Skipped[i].reason, expected[i].reason);
    EXPECT_EQ(parsed.Skipped[i].Why(), expected[i].why);
  }
}

TEST(TableFile, StringsAndCellsHaveTheirStoredSizes) {
  TableFixture t;
  const size_t plain = t.Bytes().size();
  // An empty string already costs two bytes for its count, so only the characters add to the size:
  // two characters at two bytes each make the 4 checked below.
  t.At(5, 5).soundName = "ab";
  std::vector<uint8_t> bytes = t.Bytes();
  ASSERT_EQ(bytes.size(), plain + 4);  // "ab" adds two 16-bit codes to its count
  // Count 2, then 'a' (0x61) and 'b' (0x62), each as a 16-bit value with its low byte first.
  const uint8_t ab[] = {0x02, 0x00, 0x61, 0x00, 0x62, 0x00};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(ab), std::end(ab)), bytes.end());
  // The header without sounds: U i32, S i16, reserved i32 and block, 52 empty strings, points,
  // code, balls, frequency, reserved, 7 + 4 + 1 strings, reserved, 17 words, physics; then 1369
  // empty cells of 316 bytes each.
  const size_t header = 4 + 4 + 2 + 4 + 68 * 17 + 52 * 2 + 24 * 4 + 2 + 1 + 4 + 1 + 2 +
                        7 * 2 + 4 * 2 + 4 + 2 + 2 + 17 * 7 + 4 * 4 + 1 + 4 * 2 + 1;
  // The header sum comes to 1,555 bytes, and the 1,369 cells are the 37 by 37 grid: 1,555 +
  // 432,604 = 434,159. Adding, removing or resizing a stored field changes this total, so the sum
  // above has to follow the format.
  EXPECT_EQ(plain, header + 1369 * 316);
}

TEST(TableFile, SoundCountsAndTheSampleBlock) {
  // S = 0 with U > 0: no entries and no block, even though U promises bytes.
  TableFixture none;
  // Set by hand, because a fixture without sounds would give the loader no promise of bytes to
  // ignore. The value itself must still survive the parse, as the last check of this part shows.
  none.Info.SampleUpper = 5000;
  const ParsedTable zero = MustParse(none.Bytes());
  EXPECT_TRUE(zero.Info.Sounds.empty());
  EXPECT_EQ(zero.Info.SampleData.length, 0u);
  EXPECT_EQ(zero.Info.SampleUpper, 5000);

  // S = 3: four entries follow, 0..3.
  TableFixture four;
  // Each sound is 10 bytes long and they are laid end to end, so the offsets are 0, 10, 20 and 30.
  for (int n = 0; n < 4; ++n) four.AddSound("s" + std::to_string(n), 10, static_cast<uint8_t>(n));
  std::vector<uint8_t> bytes = four.Bytes();
  // S sits at byte 8. It is copied out with memcpy since a byte buffer gives no int16_t to point
  // at. The stored number is the index of the last entry, so four sounds are written as 3.
  int16_t s;
  std::memcpy(&s, bytes.data() + 8, 2);
  EXPECT_EQ(s, 3);
  const ParsedTable parsed = MustParse(bytes);
  ASSERT_EQ(parsed.Info.Sounds.size(), 4u);
  EXPECT_EQ(parsed.Info.Sounds[3].name, "s3");
  EXPECT_EQ(parsed.Info.Sounds[3].offset, 30);
}

// Byte positions in a fixture file, for cases that patch it.
constexpr size_t UOffset = 4, SOffset = 8;

// Overwrites four bytes in the host's byte order, which has to match the file's low-byte-first
// order. The position is not checked, so the caller must keep at + 4 within the buffer. Patching
// the bytes directly produces values without going through the fixture's own writer.
void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void PutI16(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Each row builds one file with a single defect and names the error kind plus fragments its
// message must hold. The fragments pin down the place and the value, so a loader that fails for
// the right reason at the wrong cell is still caught.
TEST(TableFile, EveryBrokenFileGivesItsError) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    Kind kind;
    std::vector<std::string> inMessage;
  };
  // Two sounds of 100 bytes give a sample block of 200 bytes, with "a" at 0 and "b" at 100. The
  // rows below that break sounds rely on these numbers.
  const auto withSound = [] {
    TableFixture t;
    t.AddSound("a", 100);
    t.AddSound("b", 100);
    return t;
  };
  const std::vector<Case> cases = {
      {"empty file", [] { return std::vector<uint8_t>{}; }, Kind::EndsEarly, {"ends early"}},
      {"ends in a cell",
       [] {
         // Without sounds the cells end the file, so cutting from the back lands in a known cell.
         // Dropping 40 whole cells and 10 bytes leaves cell number 1,328 incomplete, and 1,328 =
         // 35 * 37 + 33 gives (35, 33). The lost bytes belong to its params.
         auto b = TableFixture().Bytes();
         b.resize(b.size() - 316 * 40 - 10);  // inside cell (35, 33)
         return b;
       },
       Kind::EndsEarly, {"ends early", "cell (35, 33)", "params"}},
      {"ends in the sample block",
       [&] {
         // The block is last in the file, so one missing byte is enough to make it short while
         // everything before it stays readable.
         auto b = withSound().Bytes();
         b.pop_back();
         return b;
       },
       Kind::EndsEarly, {"sample data"}},
      {"negative U",
       [&] {
         auto b = withSound().Bytes();
         PutI32(b, UOffset, -1);
         return b;
       },
       Kind::NegativeCount, {"U is negative", "value -1"}},
      {"negative S",
       [] {
         auto b = TableFixture().Bytes();
         PutI16(b, SOffset, -2);
         return b;
       },
       Kind::NegativeCount, {"S is negative", "value -2"}},
      {"sound past the block",
       [&] {
         TableFixture t = withSound();
         // "b" starts at 100, so a length of 101 ends at 201, one byte past the 200-byte block.
         t.Info.Sounds[1].length = 101;
         return t.Bytes();
       },
       Kind::SoundOutside, {"\"b\"", "outside the sample block"}},
      {"negative sound offset",
       [&] {
         TableFixture t = withSound();
         t.Info.Sounds[0].offset = -4;
         return t.Bytes();
       },
       Kind::SoundOutside, {"\"a\""}},
      {"no balls",
       [] {
         TableFixture t;
         t.Info.BallsPerGame = 0;
         return t.Bytes();
       },
       Kind::NoBalls, {"BallsPerGame is 0"}},
      {"key pair 17",
       [] {
         TableFixture t;
         t.At(4, 30).kind = static_cast<int16_t>(CellKind::FlipperZone);
         // 17 is the first index past the top: InstallsTheTable loads a zone with pair 16.
         t.At(4, 30).params[param::FlipperZone::KeyPair] = 17;
         return t.Bytes();
       },
       Kind::KeyPairRange, {"cell (4, 30)", "params(1)", "value 17"}},
      {"key pair -1",
       [] {
         TableFixture t;
         t.At(4, 30).kind = static_cast<int16_t>(CellKind::FlipperZone);
         t.At(4, 30).params[param::FlipperZone::KeyPair] = -1;
         return t.Bytes();
       },
       Kind::KeyPairRange, {"value -1"}},
      {"start heading 256",
       [] {
         TableFixture t;
         t.At(18, 34).kind = static_cast<int16_t>(CellKind::BallStart);
         // Heading 15 is refused because its angle would be 256, one more than a byte holds. Each
         // step is worth 16, counted from -1: heading 2 gives 48 in InstallsTheTable, and (15 + 1)
         // * 16 = 256.
         t.At(18, 34).params[param::BallStart::Heading] = 15;
         return t.Bytes();
       },
       Kind::HeadingRange, {"cell (18, 34)", "256", "value 15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is built here, inside the loop, so a failure while making it is reported under the
    // trace with the case's name.
    ParseResult r = ParseTable(Shared(c.make()), "broken.qmt");
    const TableError* e = std::get_if<TableError>(&r);
    // Guards the dereferences below. A file that loads by mistake ends the whole test, so the rows
    // after it are not tried in that run.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, c.kind);
    const std::string m = e->Message();
    EXPECT_NE(m.find("\"broken.qmt\""), std::string::npos) << m;
    for (const std::string& part : c.inMessage) EXPECT_NE(m.find(part), std::string::npos) << m;
  }
}

// Characters are stored as 16-bit codes, but only 0 to 255 is accepted. The codes tried are the
// first one too high, a larger one, and two negative ones. The error must carry the code as the
// signed number it was read as.
TEST(TableFile, CharacterCodesOutside0To255AreRefusedWithTheCode) {
  for (int16_t code : {256, 300, -1, -32768}) {
    TableFixture t;
    t.Info.tableCode = "Q";
    std::vector<uint8_t> b = t.Bytes();
    // A one-letter table code gives a pattern that can be searched for: count 1, then 'Q'. The
    // code to patch starts two bytes in, after the count.
    const uint8_t q[] = {0x01, 0x00, 'Q', 0x00};
    const auto at = std::search(b.begin(), b.end(), std::begin(q), std::end(q)) - b.begin();
    PutI16(b, static_cast<size_t>(at) + 2, code);
    ParseResult r = ParseTable(Shared(b), "codes.qmt");
    const TableError* e = std::get_if<TableError>(&r);
    ASSERT_NE(e, nullptr) << code;
    EXPECT_EQ(e->kind, Kind::CharacterCode);
    EXPECT_EQ(e->value, code);
    EXPECT_NE(e->Message().find(std::to_string(code)), std::string::npos) << e->Message();
  }
  // A bad code is the error even when the string's count runs past the end of the file: the
  // file ends right after the title's first character, which is 300, and its count claims 1,000.
  {
    // Here two defects compete, and the order of checks decides. A loader that compared the count
    // with the remaining bytes first would report an early end; the expected result needs it to
    // look at the character that is present before it runs out.
    TableFixture t;
    t.Info.title = "~";
    std::vector<uint8_t> b = t.Bytes();
    const uint8_t title[] = {0x01, 0x00, '~', 0x00};
    const auto at = static_cast<size_t>(std::search(b.begin(), b.end(), std::begin(title), std::end(title)) - b.begin());
    PutI16(b, at, 1000);
    PutI16(b, at + 2, 300);
    // Keeps the two count bytes and the one character code, and nothing after them.
    b.resize(at + 4);
    ParseResult r = ParseTable(Shared(b), "short.qmt");
    const TableError* e = std::get_if<TableError>(&r);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, Kind::CharacterCode) << e->Message();
    EXPECT_EQ(e->value, 300);
  }
  // 255 is a character.
  TableFixture t;
  // Also a check on the writer: where char is signed, widening this byte carelessly would store
  // -1, which the loader refuses, instead of 255.
  t.Info.title = "\xFF";
  EXPECT_EQ(MustParse(t.Bytes()).Info.title, "\xFF");
}

// With (heading + 1) * 16, heading -1 gives 0 and 14 gives 240, both within a byte. Thus -1 is a
// legal heading, and a plain test for negative values would wrongly reject it.
TEST(TableFile, StartHeadingsAtTheEdgesOfAByteLoad) {
  for (int32_t heading : {-1, 0, 14, 8}) {
    TableFixture t;
    t.At(18, 34).kind = static_cast<int16_t>(CellKind::BallStart);
    t.At(18, 34).params[param::BallStart::Heading] = heading;
    EXPECT_TRUE(std::holds_alternative<ParsedTable>(ParseTable(Shared(t.Bytes()), "t.qmt"))) << heading;
  }
}

TEST(TableNames, OnlyPlainNamesInsideTheTablesFolder) {
  for (const char* name : {"space.qmt", "My Table.qmt", "a.b.qmt"}) EXPECT_TRUE(IsPlainTableName(name)) << name;
  // Refused are the empty name, both kinds of slash, a colon as in a drive prefix, and two dots in
  // a row even inside a name such as "x..qmt". Single dots are fine, as "a.b.qmt" above shows.
  for (const char* name : {"", "..", "../x.qmt", "sub/x.qmt", "sub\\x.qmt", "/etc/passwd", "x..qmt",
                           "C:x.qmt"}) {
    EXPECT_FALSE(IsPlainTableName(name)) << name;
  }
}

// The test framework builds a new fixture object for each test, so each starts with its own
// TableProgram and no table left over from another test.
class LoadTableTest : public ::testing::Test {
 protected:
  TableProgram tp;
  Program& p() { return tp.p(); }
};

// One table holds a sample of each thing a load derives from cells and sounds, and the checks
// after the load go through the results in turn. Coordinates and values differ from one another so
// that a swapped x and y or a mixed-up param shows.
TEST_F(LoadTableTest, InstallsTheTable) {
  TableFixture t;
  t.AddSound("bumper", 800, 1);
  t.AddSound("desc_bumper", 10000, 2);
  t.AddSound("", 50, 3);
  t.AddSound("tick", 1, 4);  // shorter than one sample: not a buffer
  auto& bumper = t.At(5, 6);
  bumper.kind = static_cast<int16_t>(CellKind::Bumper);
  // A non-empty sourceName is what makes the cell a source; soundName decides which sound it
  // plays. The check on the sources expects the name "bumper", not "x".
  bumper.sourceName = "x";
  bumper.soundName = "bumper";
  t.At(7, 8).soundName = "bumper";  // sourceName empty: no source
  t.At(9, 9).sourceName = "x";      // a sound the table lacks: a source without a buffer
  t.At(9, 9).soundName = "missing";
  for (auto [x, y, kind] : {std::tuple{3, 4, CellKind::Rule}, {3, 9, CellKind::Rule},
                            {1, 1, CellKind::Copier}, {2, 2, CellKind::AndGate},
                            {6, 6, CellKind::Sensor}, {8, 8, CellKind::KeySwitch}}) {
    t.At(x, y).kind = static_cast<int16_t>(kind);
  }
  // Two starts: the later of the scan (x outer) wins.
  t.At(10, 30).kind = t.At(20, 2).kind = static_cast<int16_t>(CellKind::BallStart);
  // The loser gets another heading, so the check on the start angle tells which cell won. Cell
  // (20, 2) comes later although its y is smaller, since x is the outer loop.
  t.At(10, 30).params[param::BallStart::Heading] = 1;
  t.At(20, 2).params[param::BallStart::Heading] = 2;
  auto& zone = t.At(12, 33);
  zone.kind = static_cast<int16_t>(CellKind::FlipperZone);
  zone.params = {};
  zone.params[param::FlipperZone::KeyPair] = 16;
  zone.params[param::FlipperZone::KeyA] = 42;
  // Only the low 16 bits remain: 0x12345 becomes 0x2345.
  zone.params[param::FlipperZone::KeyB] = 0x12345;  // narrowed to 16 bits
  auto& lock = t.At(30, 30);
  lock.kind = static_cast<int16_t>(CellKind::BallLock);
  lock.params[param::BallLock::LockCounter] = 7;
  lock.params[param::BallLock::ReleaseFlag] = 8;
  lock.params[param::BallLock::ReleaseValue] = 9;
  tp.Load("demo.qmt", t);

  const TableState& s = p().Table;
  EXPECT_EQ(s.FileName, "demo.qmt");
  EXPECT_EQ(s.Info.title, "demo.qmt");  // empty title: the file name
  ASSERT_EQ(s.TableSounds.size(), 2u);  // the unnamed entry and "tick" are skipped
  EXPECT_EQ(s.TableSounds.at("bumper").SizeBytes(), 800u);
  EXPECT_NE(tp.t().Trace().find("table:bumper"), std::string::npos) << tp.t().Trace();

  // The description list: entry 0 a placeholder, then the desc_ sound, its last 3,000 bytes silent.
  ASSERT_EQ(s.Descriptions.size(), 2u);
  EXPECT_EQ(s.Descriptions[1].Name, "desc_bumper");
  // Both buffers are read back in full to compare contents: of 10,000 bytes the first 7,000 must
  // match the registered sound and the last 3,000 must be zero.
  std::vector<uint8_t> registered, described;
  ASSERT_EQ(s.TableSounds.at("desc_bumper").ReadBuffer(0, 10000, registered), DsOk);
  ASSERT_EQ(s.Descriptions[1].Buffer.ReadBuffer(0, 10000, described), DsOk);
  EXPECT_TRUE(std::equal(described.begin(), described.begin() + 7000, registered.begin()));
  EXPECT_TRUE(std::all_of(described.begin() + 7000, described.end(), [](uint8_t b) { return b == 0; }));

  // Sources: scan order, the closing empty entry, none for (7, 8).
  const auto& sources = p().Sources.SoundSources;
  // Two sources and the closing entry. The cell at (9, 9) keeps its place in the list although its
  // sound does not exist, so code that walks the list must expect entries without a buffer.
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(std::tuple(sources[0].X, sources[0].Y, sources[0].Name), std::tuple(5, 6, std::string("bumper")));
  EXPECT_EQ(sources[0].Buffer.SizeBytes(), 800u);
  // The source has a buffer of its own, not the registered one.
  EXPECT_FALSE(sources[0].Buffer.SameBuffer(s.TableSounds.at("bumper")));
  EXPECT_EQ(std::tuple(sources[1].X, sources[1].Y), std::tuple(9, 9));
  EXPECT_FALSE(sources[1].Buffer);
  EXPECT_FALSE(sources[2].Buffer);
  EXPECT_EQ(std::tuple(sources[2].X, sources[2].Y), std::tuple(0, 0));

  // Like the description list, these lists start with a placeholder, so real entries count from 1:
  // two rule cells give size 3, and one cell of a kind gives size 2.
  ASSERT_EQ(s.Rules.size(), 3u);
  EXPECT_EQ(std::tuple(s.Rules[1].x, s.Rules[1].y, s.Rules[2].x, s.Rules[2].y), std::tuple(3, 4, 3, 9));
  EXPECT_EQ(s.Copiers.size(), 2u);
  EXPECT_EQ(s.AndGates.size(), 2u);
  ASSERT_EQ(s.Sensors.size(), 2u);
  EXPECT_EQ(s.Sensors[1].armed, 0);
  ASSERT_EQ(s.KeySwitches.size(), 2u);
  EXPECT_EQ(s.KeySwitches[1].x, 8);

  const GameState& g = p().Game;
  // The angle 48 comes from heading 2 of the winning start, (2 + 1) * 16. The ball itself is
  // placed there as well, with the same angle as a float.
  EXPECT_EQ(std::tuple(g.StartX, g.StartY, g.StartAngle), std::tuple(20.0f, 2.0f, uint8_t{48}));
  EXPECT_EQ(std::tuple(g.BallX, g.BallY, g.BallAngle), std::tuple(20.0f, 2.0f, 48.0f));
  // Column is the x of the zone's cell, 12, and the entry is found under the pair number 16 from
  // its params.
  EXPECT_EQ(std::tuple(g.KeyPairs[16].KeyA, g.KeyPairs[16].KeyB, g.KeyPairs[16].Column),
            std::tuple(int16_t{42}, int16_t{0x2345}, 12));
  EXPECT_EQ(std::tuple(s.LockReleaseVar, s.LockReleaseValue, s.LockCounterVar),
            std::tuple(int16_t{8}, int16_t{9}, int16_t{7}));
  EXPECT_EQ(g.NewGameRecord.BallsLeft, 2);
}

// The promised 1,000 bytes must not lead to a sound or a read error. A title given in the file is
// kept, unlike the empty one that falls back to the file name, and the description list still has
// its placeholder.
TEST_F(LoadTableTest, AFileWithoutSoundsRegistersNone) {
  TableFixture t;
  t.Info.SampleUpper = 1000;
  t.Info.title = "Quiet";
  tp.Load("quiet.qmt", t);
  EXPECT_TRUE(p().Table.TableSounds.empty());
  EXPECT_EQ(p().Table.Info.title, "Quiet");
  EXPECT_EQ(p().Table.Descriptions.size(), 1u);
}

// A load has to finish its checks before it replaces anything. If it installed step by step, the
// failure would leave the new file name or an emptied sound list behind, which the last two checks
// would reveal.
TEST_F(LoadTableTest, ABrokenTableEndsTheProgramAndLeavesTheLoadedOneInPlace) {
  TableFixture good;
  good.AddSound("hit", 200);
  tp.Load("good.qmt", good);
  TableFixture broken;
  broken.Info.BallsPerGame = 0;
  tp.Write("broken.qmt", broken);
  EXPECT_EQ(tp.LoadExitCode("broken.qmt"), ExitAfterFailure);
  EXPECT_NE(tp.LastMessage().find("\"broken.qmt\""), std::string::npos) << tp.LastMessage();
  EXPECT_EQ(p().Table.FileName, "good.qmt");
  EXPECT_EQ(p().Table.TableSounds.count("hit"), 1u);
}

TEST_F(LoadTableTest, ABadCharacterCodeSilencesTheArcadeLoopFirst) {
  BufferDescription desc;
  desc.format = DefaultWaveFormat();
  desc.bufferBytes = 4410;
  desc.flags = SlotFlags;
  // The loop needs a real buffer, otherwise there would be no volume to read back after the failed
  // load.
  ASSERT_EQ(p().Sound.Engine->CreateEmpty(desc, p().Menu.ArcadeLoop), DsOk);
  TableFixture t;
  t.Info.title = "~";
  std::vector<uint8_t> b = t.Bytes();
  const uint8_t title[] = {0x01, 0x00, '~', 0x00};
  const auto at = std::search(b.begin(), b.end(), std::begin(title), std::end(title)) - b.begin();
  PutI16(b, static_cast<size_t>(at) + 2, 4000);
  tp.WriteBytes("codes.qmt", b);
  EXPECT_EQ(tp.LoadExitCode("codes.qmt"), ExitAfterFailure);
  // The volume is read after the exit code is known, so it shows what the failing load left
  // behind. The message must still name the code and the file.
  EXPECT_EQ(p().Menu.ArcadeLoop.GetVolume(), -5000);
  EXPECT_NE(tp.LastMessage().find("4000"), std::string::npos) << tp.LastMessage();
  EXPECT_NE(tp.LastMessage().find("codes.qmt"), std::string::npos) << tp.LastMessage();
}

TEST_F(LoadTableTest, NamesOutsideTheTablesFolderAndMissingFilesAreRefused) {
  TableFixture t;
  // The files really exist, so the names that point at them are refused for their form and not
  // because nothing is found.
  tp.Write("inside.qmt", t);
  std::filesystem::create_directories(tp.Folder() / "tables" / "sub");
  tp.Write("sub/x.qmt", t);
  // "sub" is a folder: refused like a missing file, not read as a file of endless size.
  for (const char* name : {"../tables/inside.qmt", "sub/x.qmt", "sub\\x.qmt", "missing.qmt", "sub"}) {
    // A load that fails ends the program with this code; LoadExitCode gives -1 when the program
    // was not ended, as in the last check of this test.
    EXPECT_EQ(tp.LoadExitCode(name), ExitAfterFailure) << name;
    EXPECT_NE(tp.LastMessage().find(name), std::string::npos) << tp.LastMessage();
  }
  // Names are found whatever their case.
  EXPECT_EQ(tp.LoadExitCode("INSIDE.QMT"), -1);
}

TEST_F(LoadTableTest, AnotherTableReplacesThePreviousTablesSounds) {
  TableFixture first;
  first.AddSound("shared", 100);
  first.AddSound("only_first", 100);
  first.At(4, 4).sourceName = "x";
  first.At(4, 4).soundName = "shared";
  tp.Load("first.qmt", first);
  // A second handle kept by the test, so the old source can still be asked for its status after
  // the list that held it is replaced.
  SoundHandle oldSource = p().Sources.SoundSources[0].Buffer;
  // Looping, so the sound cannot run out by itself: a status of 0 afterwards means that the load
  // stopped it.
  oldSource.Play(PlayLooping);

  TableFixture second;
  second.AddSound("shared", 300);
  second.AddSound("shared", 50);  // a taken name keeps its first sound
  tp.Load("second.qmt", second);
  EXPECT_EQ(p().Table.TableSounds.size(), 1u);
  EXPECT_EQ(p().Table.TableSounds.at("shared").SizeBytes(), 300u);
  EXPECT_EQ(oldSource.GetStatus(), 0u);  // the old source was stopped and released
  // The second table has no source cells, so only the closing empty entry is left.
  EXPECT_EQ(p().Sources.SoundSources.size(), 1u);
}

// A name belongs to the first entry that uses it, even if that entry gives no buffer. The 100-byte
// "dup" therefore does not step in for the 1-byte one, and the source that asks for "dup" stays
// silent.
TEST_F(LoadTableTest, ANamesFirstEntryIsItsSound) {
  TableFixture t;
  t.AddSound("dup", 1);  // the first "dup" is too short to be a buffer: the name has no sound
  t.AddSound("dup", 100);
  t.AddSound("desc_x", 4000);
  t.AddSound("desc_x", 9000);
  t.At(4, 4).sourceName = "x";
  t.At(4, 4).soundName = "dup";
  tp.Load("dups.qmt", t);
  EXPECT_EQ(p().Table.TableSounds.count("dup"), 0u);
  EXPECT_FALSE(p().Sources.SoundSources[0].Buffer);
  // Both description entries copy the first "desc_x".
  ASSERT_EQ(p().Table.Descriptions.size(), 3u);
  for (size_t i : {1u, 2u}) EXPECT_EQ(p().Table.Descriptions[i].Buffer.SizeBytes(), 4000u) << i;
}

// Cells can hold any number, so these accessors check an index before using it and end the program
// with a message that names the table, the cell and the field. A table is loaded first because the
// message quotes its file name.
TEST_F(LoadTableTest, IndicesFromTableDataAreChecked) {
  TableFixture t;
  tp.Load("checked.qmt", t);
  struct Case {
    const char* name;
    std::function<void()> read;
    std::vector<std::string> inMessage;
  };
  const std::vector<Case> cases = {
      {"flag 65", [&] { Flag(p(), 65, CellField(3, 4, "hitFlagVar")); },
       {"cell (3, 4)", "hitFlagVar", "value 65", "flags 0..64"}},
      {"counter -1", [&] { Counter(p(), -1, CellField(1, 2, "hitCountVar")); }, {"value -1"}},
      {"param 64", [&] { Param(p(), 64, CellField(5, 5, "params", 7)); }, {"params(7)", "value 64"}},
      {"cell x 37", [&] { CellAt(p(), 37, 0, CellField(2, 3, "params", 2)); }, {"value 37"}},
      {"cell y -1", [&] { CellAt(p(), 0, -1, CellField(2, 3, "params", 3)); }, {"value -1"}},
      {"word 17", [&] { WordAt(p(), 17, CellField(6, 6, "params", 1)); }, {"value 17"}},
      {"letter 27", [&] { LetterLitAt(p(), 0, 27, CellField(6, 6, "params", 2)); }, {"value 27"}},
      {"key pair 17", [&] { KeyPairAt(p(), 17, CellField(9, 9, "params", 1)); }, {"value 17"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read runs inside ExitCodeOf, which hands back the exit code so that the loop can go on
    // to the next case.
    EXPECT_EQ(tp.t().ExitCodeOf(c.read), ExitAfterFailure);
    EXPECT_NE(tp.LastMessage().find("\"checked.qmt\""), std::string::npos) << tp.LastMessage();
    for (const std::string& part : c.inMessage) {
      EXPECT_NE(tp.LastMessage().find(part), std::string::npos) << tp.LastMessage();
    }
  }
  // The highest valid index must pass, and comparing addresses shows that the accessor returns the
  // table's own element, not a copy, so writes through it reach the table. The next line does the
  // same for the last cell of the 37 by 37 grid.
  EXPECT_EQ(&Flag(p(), 64, CellField(0, 0, "x")), &p().Table.flags[64]);
  EXPECT_EQ(&CellAt(p(), 36, 36, CellField(0, 0, "x")), &p().Table.At(36, 36));
}

}  // namespace
}  // namespace zem
