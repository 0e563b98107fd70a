// Whole games of small tables, run by the real program headless through --table, judged by their
// trace. A table is built from its source (tests/scenarios/tables/), written as a ".qmt" file into
// the run's own folder, and played with a keys file; the settings store lives in the same folder.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenarios/ScenarioTables.h"
#include "support/TestProgram.h"
#include "support/TraceBuffers.h"
#include "support/TestWav.h"
#include "tables/TableFixture.h"
#include "tables/TableWriter.h"

namespace zem::test {

struct TableRun {
  int exitCode = -1;
  std::string trace;
  std::string stderrText;
  std::string settings;  // the settings store after the run
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Plays the table headless: "zem-pinball --headless --table <folder>/<name> --keys ... --trace ..."
// plus extraArgs, with XDG_CONFIG_HOME in the run's folder; settings, when given, is the text of
// the store the game starts with.
// Other tables to put beside the one played (name, table).
using TablesBeside = std::vector<std::pair<std::string, const TableFixture*>>;

inline TableRun PlayTable(const TableFixture& table, const std::string& keys,
                          const std::string& extraArgs = {}, const TablesBeside& beside = {},
                          const std::string& settings = {}) {
  TempFolder folder;
  if (!settings.empty()) {
    std::filesystem::create_directories(folder.Path() / "config" / "zem-pinball");
    std::ofstream(folder.Path() / "config" / "zem-pinball" / "settings.toml") << settings;
  }
  const auto tableFile = folder.Path() / "box.qmt";
  for (const auto& [name, other] : beside) {
    if (!WriteTableFile(folder.Path() / name, other->Info, other->Cells)) return {};
  }
  const auto keysFile = folder.Path() / "keys.txt";
  const auto traceFile = folder.Path() / "trace.txt";
  const auto errFile = folder.Path() / "stderr.txt";
  if (!WriteTableFile(tableFile, table.Info, table.Cells)) return {};
  std::ofstream(keysFile) << keys;
  const std::string command = "XDG_CONFIG_HOME=" + (folder.Path() / "config").string() + " " +
                              (ProgramDir() / "zem-pinball").string() + " --headless --table " +
                              tableFile.string() + " --keys " + keysFile.string() + " --trace " +
                              traceFile.string() + " " + extraArgs + " 2>" + errFile.string();
  const int status = std::system(command.c_str());
  TableRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.trace = ReadWholeFile(traceFile);
  run.stderrText = ReadWholeFile(errFile);
  run.settings = ReadWholeFile(folder.Path() / "config" / "zem-pinball" / "settings.toml");
  // ZEM_SCENARIO_KEEP=<folder> keeps each run's table, keys and trace there for a closer look.
  if (const char* keep = std::getenv("ZEM_SCENARIO_KEEP")) {
    std::error_code ec;
    std::filesystem::copy(folder.Path(), keep,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing, ec);
  }
  return run;
}

// The trace lines whose verb is one of verbs, without their times.
inline std::vector<std::string> TraceLines(const std::string& trace,
                                           std::initializer_list<std::string> verbs) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto rest = line.substr(line.find(' ') + 1);
    for (const auto& verb : verbs) {
      if (rest.compare(0, verb.size() + 1, verb + " ") == 0 || rest == verb) out.push_back(rest);
    }
  }
  return out;
}

// The millisecond of the first line that starts (after its time) with text; UINT32_MAX when none.
inline uint32_t TimeOf(const std::string& trace, const std::string& text, size_t nth = 0) {
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (line.compare(space + 1, text.size(), text) == 0 && nth-- == 0) {
      return static_cast<uint32_t>(std::stoul(line.substr(0, space)));
    }
  }
  return UINT32_MAX;
}

// Space pressed for 200 ms every 700 ms from `from` to `to`: launches every ball soon after its
// ready phrase and answers the game-over wait.
inline std::string SpaceEvery700(uint32_t from, uint32_t to) {
  std::string keys;
  for (uint32_t t = from; t < to; t += 700) {
    keys += std::to_string(t) + " down Space\n" + std::to_string(t + 200) + " up Space\n";
  }
  return keys;
}

// A key held from ms for holdMs: two keys-file lines.
inline std::string Press(uint32_t ms, const std::string& key, uint32_t holdMs = 100) {
  return std::to_string(ms) + " down " + key + "\n" + std::to_string(ms + holdMs) + " up " + key +
         "\n";
}

// The trace lines that start with prefix (after their time), without their times.
inline std::vector<std::string> LinesStarting(const std::string& trace, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto rest = line.substr(line.find(' ') + 1);
    if (rest.compare(0, prefix.size(), prefix) == 0) out.push_back(rest);
  }
  return out;
}

// The scenario table tests/scenarios/tables/<name>.toml with overlay merged on top
// (ScenarioSource), built; files are the sound files the overlay adds.
inline TableFixture ScenarioFixture(const std::string& name, std::string_view overlay = {},
                                    const SourceFiles& files = {}) {
  TableBuild built = BuildScenarioTable(name, overlay, files);
  TableFixture t;
  t.Info = std::move(built.Info);
  t.Cells = built.Cells;
  return t;
}

// The closed box of box.toml: walls on columns 2 and 34 and on row 2, a drain across row 34, the
// start at (18, 30) heading up; three balls; sounds for walls, bumpers and the drain. overlay and
// files add to it.
inline TableFixture BoxTable(std::string_view overlay = {}, const SourceFiles& files = {}) {
  return ScenarioFixture("box", overlay, files);
}

}  // namespace zem::test
