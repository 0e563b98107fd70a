/*
 * Checks how a text of timed key events becomes a list of KeyEvent values, and how a bad text is
 * refused. ParseKeys is given strings directly, with a file name that serves only for messages,
 * while ReadKeysFile is tried on real paths. Failures arrive as KeysFileError, whose text is
 * compared whole, so changing the wording of a message breaks these tests. KeyCodeByName is tested
 * alone for the names a line may use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/KeysFile.h"

namespace platform {
namespace {

using Kind = KeyEvent::Kind;

TEST(KeysFile, ReadsEventsCommentsAndBlankLines) {
  // The second event mixes leading blanks, a tab, a trailing comment and a CRLF ending. The last
  // time, 4294967295, is the largest that 32 bits hold.
  const std::string text =
      "# a run\n"
      "\n"
      "0 down Enter\n"
      "  15\tup   enter   # released\r\n"
      "15 down 88\n"
      "40 lose-keyboard\n"
      "41 DOWN kp5\n"
      "4294967295 up 255";  // no final line break
  const std::vector<KeyEvent> events = ParseKeys(text, "k.txt");
  // Names and numbers end up as the same kind of code: Enter gives 28, kp5 gives 76 and a bare 88
  // stays 88. The two events at 15 ms keep their order in the file.
  const std::vector<KeyEvent> expected = {
      {0, Kind::Down, 28},  {15, Kind::Up, 28},   {15, Kind::Down, 88},
      {40, Kind::LoseKeyboard, 0}, {41, Kind::Down, 76}, {4294967295u, Kind::Up, 255},
  };
  // This stops the test on a size mismatch, since the loop below would otherwise index past the
  // end of a shorter list.
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].ms, expected[i].ms) << i;
    EXPECT_EQ(events[i].kind, expected[i].kind) << i;
    EXPECT_EQ(events[i].code, expected[i].code) << i;
  }
}

TEST(KeysFile, RefusesBadLinesNamingFileLineAndReason) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"0 down Foo\n", "keys.txt:1: unknown key \"Foo\""},
      {"0 down Enter\n\n# x\n5 down F13\n", "keys.txt:4: unknown key \"F13\""},
      {"x1 down A\n", "keys.txt:1: bad number \"x1\" (a time in milliseconds)"},
      {"-5 down A\n", "keys.txt:1: bad number \"-5\" (a time in milliseconds)"},
      {"4294967296 down A\n", "keys.txt:1: bad number \"4294967296\" (a time in milliseconds)"},
      {"0 down 0\n", "keys.txt:1: bad number \"0\" (a key code is 1..255)"},
      {"0 down 256\n", "keys.txt:1: bad number \"256\" (a key code is 1..255)"},
      {"0 press A\n", "keys.txt:1: unknown verb \"press\" (down, up or lose-keyboard)"},
      {"0\n", "keys.txt:1: missing verb after the time (down, up or lose-keyboard)"},
      {"0 up\n", "keys.txt:1: missing key after \"up\""},
      {"20 down A\n10 up A\n", "keys.txt:2: time goes backwards (10 after 20)"},
      {"0 down A B\n", "keys.txt:1: trailing text \"B\""},
      {"0 lose-keyboard now\n", "keys.txt:1: trailing text \"now\""},
  };
  for (const Case& c : cases) {
    try {
      ParseKeys(c.text, "keys.txt");
      // Reached only when ParseKeys returns without throwing, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const KeysFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(KeysFile, KnowsEveryKeyName) {
  struct Case {
    const char* name;
    int code;  // -1: not a key name
  };
  // Case is ignored, but a name must match whole: F01, KP and AA are no keys. The digit keys are
  // spelled Digit0 to Digit9, as a bare number in a keys file is already a key code.
  const Case cases[] = {
      {"Escape", 1},   {"ENTER", 28},   {"space", 57},   {"Tab", 15},     {"Up", 200},
      {"Down", 208},   {"Left", 203},   {"Right", 205},  {"Home", 199},   {"End", 207},
      {"PgUp", 201},   {"PgDn", 209},   {"Insert", 210}, {"Delete", 211}, {"LCtrl", 29},
      {"RCtrl", 157},  {"LShift", 42},  {"RShift", 54},  {"LAlt", 56},    {"RAlt", 184},
      {"F1", 59},      {"f10", 68},     {"F11", 87},     {"F12", 88},     {"Q", 16},
      {"p", 25},       {"A", 30},       {"L", 38},       {"Z", 44},       {"M", 50},
      {"T", 20},       {"Digit1", 2},   {"digit9", 10},  {"Digit0", 11},  {"KP7", 71},
      {"KP5", 76},     {"kp1", 79},     {"KP0", 82},     {"F0", -1},      {"F13", -1},
      {"F01", -1},     {"KP", -1},      {"1", -1},       {"", -1},        {"AA", -1},
  };
  for (const Case& c : cases) {
    std::optional<uint8_t> code = KeyCodeByName(c.name);
    if (c.code < 0) {
      EXPECT_FALSE(code.has_value()) << c.name;
    } else {
      // Comparing two optionals lets a missing name fail the check instead of reading an empty
      // value.
      EXPECT_EQ(code, std::optional<uint8_t>(static_cast<uint8_t>(c.code))) << c.name;
    }
  }
}

TEST(KeysFile, ReadsAFileAndRefusesAMissingOne) {
  const auto dir = std::filesystem::temp_directory_path() / ("zem-keys-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "run.keys").string();
  // The temporary stream closes at the end of this statement, so the text is on file before it is
  // read back.
  std::ofstream(path) << "5 down Space\n6 up nope\n";
  try {
    ReadKeysFile(path);
    ADD_FAILURE() << "accepted an unknown key";
  } catch (const KeysFileError& e) {
    EXPECT_EQ(std::string(e.what()), path + ":2: unknown key \"nope\"");
  }
  EXPECT_THROW(ReadKeysFile((dir / "missing.keys").string()), KeysFileError);
  // On Linux a directory can be opened for reading and fail only when it is read, so this differs
  // from the missing file above.
  EXPECT_THROW(ReadKeysFile(dir.string()), KeysFileError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
