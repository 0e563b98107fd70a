// A program with a table loaded, on the headless platform, for the menus that run once a table is
// loaded. The program folder is a temporary one holding short tones under every menu sound's name,
// so a test hears exactly which phrase played when (each phrase 100 ms, the loops long).
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/GameTable.h"
#include "game/Startup.h"
#include "input/GameInput.h"
#include "menus/Menu.h"
#include "platform/KeysFile.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "tables/FileOps.h"
#include "tables/TableFixture.h"
#include "tables/TableWriter.h"

namespace zem::test {

inline constexpr uint32_t PhraseMs = 100;

class LoadedTableMenu : public ::testing::Test {
 protected:
  // Starts the program with the keys script ("<ms> down|up <key>" lines) and loads table as
  // box.qmt. The run ends at untilMs at the latest, so a menu that does not return fails the test
  // instead of hanging it.
  void Start(const std::string& keys, const TableFixture& table = {}, uint32_t untilMs = 120000) {
    platform::HeadlessOptions options;
    options.keys = platform::ParseKeys(keys, "keys");
    options.untilMs = untilMs;
    t_ = std::make_unique<TestProgram>(std::move(options), folder_.Path());
    const auto sounds = folder_.Path() / "sounds";
    for (const char* name : {"ballmove", "ScanBeep", "Flipper", "ScanWait", "ProxBeep"}) {
      WriteToneWav(sounds / (std::string(name) + ".wav"), 50);
    }
    for (const char* loop : {"menuloop", "buildloop", "arcade"}) {
      WriteToneWav(sounds / "Menu" / "Background" / (std::string(loop) + ".wav"), 5000);
    }
    for (const char* phrase :
         {"MenuSelect", "sfx", "to_menu", "selectitem", "play", "gamespeed", "gamemode", "beep",
          "normal", "insane", "accessible", "classic", "highscores", "sounddesc", "exit", "krs-menu",
          "krsyhs"}) {
      WriteToneWav(sounds / "Menu" / (std::string(phrase) + ".wav"), PhraseMs);
    }
    InitSound(p());
    InitKeyboard(p());
    LoadMenuSounds(p());
    // A title, so the table has its own name in the settings store.
    TableInfo info = table.Info;
    if (info.title.empty()) info.title = "Box";
    std::filesystem::create_directories(folder_.Path() / "tables");
    ASSERT_TRUE(WriteTableFile(folder_.Path() / "tables" / "box.qmt", info, table.Cells));
    LoadGameTable(p(), "box.qmt");
    startLine_ = Trace().size();
  }

  // Runs f, failing the test when the program ended inside it (the run's time ran out).
  template <class F>
  void Run(F&& f) {
    const int code = t_->ExitCodeOf(std::forward<F>(f));
    EXPECT_EQ(code, -1) << "the program ended inside the menu\n" << Since();
  }

  // The exit code the program ended with inside f, -1 when f returned.
  template <class F>
  int EndCodeOf(F&& f) {
    return t_->ExitCodeOf(std::forward<F>(f));
  }

  Program& p() { return t_->p; }
  const std::string& Trace() const { return t_->Trace(); }
  // The trace written since the table was loaded.
  std::string Since() const { return Trace().substr(startLine_); }

  // The fields after the time of every line since the load whose verb is verb.
  std::vector<std::string> Lines(const std::string& verb) const {
    std::vector<std::string> out;
    std::istringstream in(Since());
    std::string line;
    while (std::getline(in, line)) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string rest = line.substr(space + 1);
      if (rest.compare(0, verb.size() + 1, verb + " ") == 0) out.push_back(rest.substr(verb.size() + 1));
    }
    return out;
  }
  // The items of the "menu <name> <item>" lines, in order.
  std::vector<int> MenuItems(const std::string& name) const {
    std::vector<int> out;
    for (const std::string& l : Lines("menu")) {
      if (l.compare(0, name.size() + 1, name + " ") == 0) out.push_back(std::stoi(l.substr(name.size() + 1)));
    }
    return out;
  }
  // The sounds/Menu phrases started, by file name without folder or ".wav", in order; the click
  // and the loops are left out.
  std::vector<std::string> Phrases() const {
    std::vector<std::string> out;
    const std::string prefix = "sounds/Menu/";
    for (const std::string& l : Lines("play")) {
      const auto at = l.find(' ');
      if (at == std::string::npos || l.compare(at + 1, prefix.size(), prefix) != 0) continue;
      const auto end = l.find(".wav", at);
      const std::string name = l.substr(at + 1 + prefix.size(), end - at - 1 - prefix.size());
      if (name != "MenuSelect" && name.find('/') == std::string::npos) out.push_back(name);
    }
    return out;
  }

 private:
  TempFolder folder_;
  std::unique_ptr<TestProgram> t_;
  size_t startLine_ = 0;
};

}  // namespace zem::test
