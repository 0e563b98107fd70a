// Tables built in code for tests: a model written with TableWriter into a temporary program
// folder's tables/, and a TestProgram whose sound engine is running, ready for LoadTable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "authoring/TableSource.h"
#include "game/GameTable.h"
#include "program/Program.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "tables/FileOps.h"
#include "tables/TableWriter.h"

namespace zem::test {

// A model to write: three balls per game and an empty grid unless a test says otherwise.
struct TableFixture {
  TableInfo Info;
  Grid Cells;
  TableFixture() { Info.BallsPerGame = 3; }
  Cell& At(int x, int y) { return Cells[static_cast<size_t>(x + GridSize * y)]; }
  // Appends a sound of n bytes, each byte a pattern of the sound's seed and its position.
  void AddSound(const std::string& name, size_t n, uint8_t seed = 1) {
    AddTableSound(Info, name, PatternBytes(n, seed));
  }
  std::vector<uint8_t> Bytes() const { return WriteTable(Info, Cells); }
};

// A table with something in every field the file holds.
inline TableFixture RichTable() {
  TableFixture t;
  TableInfo& i = t.Info;
  i.Reserved.header = 0x01020304;
  i.Reserved.afterSounds = -7;
  i.Reserved.block[3].values[15] = 99;
  i.Reserved.block[16].shorts[1] = -2;
  i.Reserved.afterFlipperFrequency = 5;
  i.Reserved.afterFlipperText = "r13";
  i.Reserved.afterTitle = {"a", "", "c", "d"};
  i.Reserved.beforeWords = 123456;
  i.Reserved.beforeWordsA = 1;
  i.Reserved.beforeWordsB = 2;
  i.Reserved.beforeWordsText = "r24";
  for (int k = 0; k < KindSoundCount; ++k) i.KindSound[k] = "kind" + std::to_string(k);
  i.KindSound2[12] = "flip2";
  for (int k = 1; k < KindCount; ++k) i.KindPoints[k] = k * 10;
  i.tableCode = "CODE42";
  i.BallsPerGame = 5;
  i.FlipperFrequency = 30000;
  i.IntroSoundName = "intro";
  i.GameOverSoundName = "over";
  i.ReadySoundName = "ready";
  i.ServeLoopSoundName = "serve";
  i.LaunchSoundName = "launch";
  i.BallSoundName = "ball";
  i.title = "Caf\xE9 \x80";  // 8-bit characters above 127
  i.Words[0] = Word{"PINBALL", 1, 1, 12, 3, 1};
  i.Words[16] = Word{"Z", 0, 0, 64, 255, 0};
  i.KickPower = 1.5f;
  i.FlipperStepDelay = 12.25f;
  i.CurveStrength = -0.75f;
  i.Slope = 3.0f;
  i.CurveBand = 9;
  i.StepDelayBias = 0.5f;
  i.Friction = 0.01f;
  i.MaxStepDelay = 200;
  t.AddSound("bumper", 400, 1);
  t.AddSound("desc_intro", 5000, 2);
  t.AddSound("", 0, 3);
  t.Info.Sounds.back().reserved1 = 7;
  Cell& c = t.At(36, 0);
  c.kind = 3;
  c.wall = 1; c.wallVar = 2; c.wallMode = 1; c.hitFlagVar = 4; c.hitFlagMode = -5;
  c.hitFlagValue = 6; c.hitFlagLow = -7; c.hitFlagHigh = 8; c.disableVar = 9; c.disableValue = -10;
  c.enableVar = 11; c.enableValue = 12; c.reserved22 = 13; c.sourceName = "src";
  c.soundName = "bumper"; c.reserved32 = "r32"; c.altSoundName = "alt";
  c.soundFrequencyOffset = -1000; c.soundVolume = -300; c.hitCountVar = 14; c.hitCountMode = 2;
  c.hitCountLow = -15; c.hitCountHigh = 16; c.hitCountWrap = 1; c.autoMode = 1; c.autoFlagVar = 17;
  c.autoFlagValue = -18; c.autoCountVar = 19; c.autoCountValue = 20;
  for (int n = 0; n < ParamCount; ++n) c.params[n] = n * 1000 - 7;
  c.text = "other.qmt"; c.option = 2; c.reserved325 = 21; c.points = 2500; c.altSoundMode = 3;
  t.At(0, 36) = c;
  t.At(0, 36).kind = 1;
  return t;
}

inline std::shared_ptr<const std::vector<uint8_t>> Shared(std::vector<uint8_t> bytes);

// A table written as a source in the test and built in memory; files are the sound files beside
// the source, by name. A source that does not build fails the test.
inline TableFixture FromSource(const std::string& text,
                               const std::map<std::string, std::vector<uint8_t>>& files = {}) {
  SourceBuildResult r = BuildTableSource(text, "test/table.toml", [&files](const std::filesystem::path& p) {
    auto it = files.find(p.filename().string());
    return it == files.end() || p.parent_path() != "test" ? nullptr : Shared(it->second);
  });
  TableFixture t;
  if (auto* e = std::get_if<SourceError>(&r)) {
    ADD_FAILURE() << e->message;
    return t;
  }
  t.Info = std::get<TableBuild>(r).Info;
  t.Cells = std::get<TableBuild>(r).Cells;
  return t;
}

inline std::shared_ptr<const std::vector<uint8_t>> Shared(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// A program on the headless platform over its own temporary folder, with the engine running.
class TableProgram {
 public:
  TableProgram() : t_({}, folder_.Path()) {
    std::filesystem::create_directories(folder_.Path() / "tables");
    t_.StartSoundEngine();
  }
  Program& p() { return t_.p; }
  TestProgram& t() { return t_; }
  const std::filesystem::path& Folder() const { return folder_.Path(); }
  void Write(const std::string& name, const TableFixture& table) {
    WriteBytes(name, table.Bytes());
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_.Path() / "tables" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Writes the table and loads it.
  void Load(const std::string& name, const TableFixture& table) {
    Write(name, table);
    LoadGameTable(p(), name);
  }
  // The exit code LoadTable ended the program with (-1: it returned), and the message shown.
  int LoadExitCode(const std::string& name) {
    return t_.ExitCodeOf([&] { LoadGameTable(p(), name); });
  }
  std::string LastMessage() {
    const auto& messages = t_.platform.Messages();
    return messages.empty() ? std::string() : messages.back();
  }

 private:
  TempFolder folder_;  // made before the program, removed after it
  TestProgram t_;
};

}  // namespace zem::test
