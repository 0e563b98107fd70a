// The recorded games of tests/replays/: every folder there is one case, played by the real program
// headless and judged by its whole trace, byte for byte. A case holds
//   table.toml    the table's source with its sounds (without one the program starts as a player
//                 meets it: logo, main menu, the program's own tables)
//   keys.txt      the keys file the game is played with
//   trace.txt     the trace it must give
//   args.txt      (when there is one) more options for zem-pinball, e.g. "--mode classic"
//   settings.toml (when there is one) the settings store the game starts with
//   session.journal (a journal case) the journal of the game, replayed with --replay: the trace
//                 is the replay's, and recording plays keys.txt with --journal to make both
// README.md beside them says how a player's report becomes a case.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "scenarios/ScenarioTables.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "authoring/TableSource.h"
#include "tables/TableWriter.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

const fs::path Cases = ZEM_REPLAYS;

// The folder of this test program.
fs::path TestFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The case folders, by name.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Cases, ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A case's name as a test's: letters, digits and "_".
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The case's table source built into a ".qmt" file at file; a sample block "patterns.raw" that the
// folder lacks is made from the source as the scenarios' tables make theirs.
void BuildTable(const fs::path& folder, const fs::path& file) {
  const std::string source = ReadFile(folder / "table.toml");
  SourceBuildResult built = BuildTableSource(
      source, folder / "table.toml",
      [&](const fs::path& path) -> std::shared_ptr<const std::vector<uint8_t>> {
        if (fs::is_regular_file(path)) {
          const std::string bytes = ReadFile(path);
          return std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
        }
        if (path.filename() == "patterns.raw") {
          return std::make_shared<const std::vector<uint8_t>>(test::PatternBlock(source));
        }
        return nullptr;
      });
  if (const auto* error = std::get_if<SourceError>(&built)) FAIL() << error->message;
  const TableBuild& table = std::get<TableBuild>(built);
  ASSERT_TRUE(WriteTableFile(file, table.Info, table.Cells)) << file;
}

// The first line where two traces differ, both ways, for the failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, x));
    const bool moreB = static_cast<bool>(std::getline(b, y));
    if (!moreA && !moreB) return "they differ only in their last line ending";
    if (!moreA || !moreB || x != y) {
      return "line " + std::to_string(line) + ": recorded \"" + (moreA ? x : "(end)") +
             "\", played \"" + (moreB ? y : "(end)") + "\"";
    }
  }
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, PlaysAsRecorded) {
  const fs::path folder = Cases / GetParam();
  const bool record = std::getenv("ZEM_REPLAY_RECORD") != nullptr;
  // A journal case: its session.journal is replayed (--replay); recording plays its keys with
  // --journal and keeps the journal with the trace.
  const bool journalCase = fs::exists(folder / "session.journal");
  const bool replayJournal = journalCase && !record;
  ASSERT_TRUE(replayJournal || fs::is_regular_file(folder / "keys.txt")) << folder.string() << " has no keys.txt";
  test::TempFolder run;
  const fs::path config = run.Path() / "config";
  const fs::path traceFile = run.Path() / "trace.txt";
  const fs::path journal = run.Path() / "session.journal";
  std::string command = "XDG_CONFIG_HOME=" + config.string() +
                        " XDG_DATA_HOME=" + (run.Path() / "data").string() +
                        " XDG_STATE_HOME=" + (run.Path() / "state").string() + " " +
                        (test::ProgramDir() / "zem-pinball").string() + " --trace " + traceFile.string();
  if (replayJournal) {
    // Beside the table it was recorded with, which a replay looks for there.
    fs::copy_file(folder / "session.journal", journal);
    command += " --replay " + journal.string();
  } else {
    command += " --headless --keys " + (folder / "keys.txt").string();
    if (journalCase) command += " --journal " + journal.string();
  }
  if (fs::exists(folder / "table.toml")) {
    // The table keeps the case's name: the trace and the store know a table by its title, never
    // by its path.
    const fs::path table = run.Path() / (GetParam() + ".qmt");
    BuildTable(folder, table);
    if (HasFatalFailure()) return;
    if (!replayJournal) command += " --table " + table.string();
  }
  if (!replayJournal && fs::exists(folder / "args.txt")) {
    std::string args = ReadFile(folder / "args.txt");
    std::replace(args.begin(), args.end(), '\n', ' ');
    command += " " + args;
  }
  if (!replayJournal && fs::exists(folder / "settings.toml")) {
    fs::create_directories(config / "zem-pinball");
    fs::copy_file(folder / "settings.toml", config / "zem-pinball" / "settings.toml");
  }
  command += " 2>" + (run.Path() / "stderr.txt").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  const std::string trace = ReadFile(traceFile);
  ASSERT_FALSE(trace.empty()) << command << "\n" << ReadFile(run.Path() / "stderr.txt")
                              << (replayJournal ? "\nA journal recorded with other tables or sounds "
                                                  "than the build's is recorded again with\n  ZEM_REPLAY_RECORD=1 " +
                                                  (TestFolder() / "replay_tests").string() + " --gtest_filter='*/" +
                                                  TestName({GetParam(), 0}) + "'"
                                                : "");

  const fs::path recorded = folder / "trace.txt";
  const std::string recordCommand = "ZEM_REPLAY_RECORD=1 " + (TestFolder() / "replay_tests").string() +
                                    " --gtest_filter='*/" + TestName({GetParam(), 0}) + "'";
  // ZEM_REPLAY_RECORD=1 writes the trace played as the case's trace.
  if (record) {
    std::ofstream(recorded, std::ios::binary) << trace;
    if (journalCase) fs::copy_file(journal, folder / "session.journal", fs::copy_options::overwrite_existing);
    std::printf("recorded %s (%zu bytes): check that it shows the game as it should be\n",
                recorded.string().c_str(), trace.size());
    return;
  }
  ASSERT_TRUE(fs::exists(recorded))
      << recorded.string() << " is missing: it holds the trace the case must give. Record it with\n  "
      << recordCommand << "\nand read it through before it is committed.";
  const std::string expected = ReadFile(recorded);
  if (trace != expected) {
    // The played trace is kept beside the test program for a closer look (diff).
    const fs::path played = TestFolder() / (GetParam() + ".played.txt");
    std::ofstream(played, std::ios::binary) << trace;
    ADD_FAILURE() << GetParam() << " played otherwise than recorded, " << FirstDifference(expected, trace)
                  << "\n  diff " << recorded.string() << " " << played.string()
                  << "\nWhen the new trace is the right one, record it again with\n  " << recordCommand;
  }
}

INSTANTIATE_TEST_SUITE_P(Replays, Replay, ::testing::ValuesIn(CaseNames()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Replay);

}  // namespace
}  // namespace zem
