// Tables built in code for tests: a model written with TableWriter into a temporary program
// folder's tables/, and a TestProgram whose sound engine is running, ready for LoadTable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/Program.h"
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
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
    AddTableSound(Info, name, bytes);
  }
  std::vector<uint8_t> Bytes() const { return WriteTable(Info, Cells); }
};

inline std::shared_ptr<const std::vector<uint8_t>> Shared(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// A program on the headless platform over its own temporary folder, with the engine running.
class TableProgram {
 public:
  TableProgram() : t_({}, folder_.Path()) {
    std::filesystem::create_directories(folder_.Path() / "tables");
    p().Sound.Engine = std::make_unique<SoundEngine>(p().Platform);
    p().Sound.Engine->Start();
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
    LoadTable(p(), name);
  }
  // The exit code LoadTable ended the program with (-1: it returned), and the message shown.
  int LoadExitCode(const std::string& name) {
    return t_.ExitCodeOf([&] { LoadTable(p(), name); });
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
