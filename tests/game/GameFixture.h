// A game program for the tests of scoring, spoken numbers and game over: its own program folder
// with short tones for every phrase and number clip, the sound engine and keyboard running, scripted
// keys, and tables written with TableWriter and loaded.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/GameTable.h"
#include "game/Startup.h"
#include "input/GameInput.h"
#include "sound/Audio.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "tables/TableFixture.h"

namespace zem::test {

class GameFixture : public ::testing::Test {
 protected:
  explicit GameFixture(std::vector<platform::KeyEvent> keys = {}) : t_(Options(std::move(keys)), folder_.Path()) {
    const std::filesystem::path sounds = folder_.Path() / "sounds";
    for (const char* name : {"ballmove", "ScanBeep", "Flipper", "ScanWait", "ProxBeep", "v_UHave",
                             "v_yfsw", "v_Points", "v_BsLeft", "v_BLeft", "v_GOver", "v_nhsftt",
                             "v_paktc", "v_nhs", "xtraball"}) {
      WriteToneWav(sounds / (std::string(name) + ".wav"), 20);
    }
    for (const char* name : {"zero", "hundred", "thousand", "million", "billion"}) {
      WriteToneWav(sounds / "numbers" / (std::string(name) + ".wav"), 20);
    }
    for (int n = 1; n <= 19; ++n) WriteToneWav(sounds / "numbers" / (std::to_string(n) + ".wav"), 20);
    for (int n = 20; n <= 90; n += 10) WriteToneWav(sounds / "numbers" / (std::to_string(n) + ".wav"), 20);
    std::filesystem::create_directories(folder_.Path() / "tables");
    InitSound(p());
    InitKeyboard(p());
  }

  Program& p() { return t_.p; }
  TestProgram& t() { return t_; }
  platform::HeadlessPlatform& platform() { return t_.platform; }
  const std::string& Trace() const { return t_.Trace(); }

  // Writes the table as tables/<name> and loads it.
  void Load(const TableFixture& table, const std::string& name = "demo.qmt") {
    const std::vector<uint8_t> bytes = table.Bytes();
    std::ofstream out(folder_.Path() / "tables" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    LoadGameTable(p(), name);
  }

  // A mark in the trace: the phrases and lines after it are what a call did.
  size_t Mark() const { return Trace().size(); }

  // The files of the sounds played since mark, in order ("sounds/numbers/1.wav", "table:boom").
  std::vector<std::string> Played(size_t mark = 0) const { return Field("play", mark, 2); }
  // The lines of one verb since mark, without their time stamps.
  std::vector<std::string> Lines(const std::string& verb, size_t mark = 0) const {
    return Field(verb, mark, -1);
  }

 private:
  static platform::HeadlessOptions Options(std::vector<platform::KeyEvent> keys) {
    platform::HeadlessOptions options;
    options.keys = std::move(keys);
    return options;
  }
  // Field n (counted after the verb) of every line of the verb; n = -1: the line after its time.
  std::vector<std::string> Field(const std::string& verb, size_t mark, int n) const {
    std::vector<std::string> out;
    std::istringstream in(Trace().substr(mark));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string ms, v;
      words >> ms >> v;
      if (v != verb) continue;
      if (n < 0) {
        out.push_back(line.substr(ms.size() + 1));
        continue;
      }
      std::string field;
      for (int i = 0; i < n && (words >> field); ++i) {
      }
      out.push_back(field);
    }
    return out;
  }

  TempFolder folder_;
  TestProgram t_;
};

}  // namespace zem::test
