// A program on the headless platform whose program folder is a temporary one holding short tones
// under every sound name the main menu and the table selection play, so a test hears exactly which
// phrase played when (each phrase 100 ms, the loops long). Tables are added per test.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/Startup.h"
#include "input/GameInput.h"
#include "menus/Menu.h"
#include "platform/KeysFile.h"
#include "program/Program.h"
#include "sound/Audio.h"
#include "sound/MenuState.h"
#include "support/TestProgram.h"
#include "support/TestWav.h"
#include "tables/TableWriter.h"

namespace zem::test {

using Strings = std::vector<std::string>;

class MenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto sounds = Folder() / "sounds";
    for (const char* name : {"ballmove", "ScanBeep", "Flipper", "ScanWait", "ProxBeep", "pausedLp"}) {
      WriteToneWav(sounds / (std::string(name) + ".wav"), 50);
    }
    // The arcade ambience is long enough for its random start (up to byte 1,400,000).
    WriteToneWav(sounds / "Menu" / "Background" / "arcade.wav", 33000);
    for (const char* loop : {"menuloop", "buildloop"}) {
      WriteToneWav(sounds / "Menu" / "Background" / (std::string(loop) + ".wav"), 5000);
    }
    WriteToneWav(sounds / "Menu" / "Background" / "startloop.wav", 100);
    for (const char* phrase : {"MenuSelect", "sfx", "main_menu", "selectitem", "start",
                               "testspeakers", "shutdown", "exiting", "speakertest", "blip",
                               "ts_menu", "loading", "settings"}) {
      WriteToneWav(sounds / "Menu" / (std::string(phrase) + ".wav"), 100);
    }
    for (const char* phrase : {"settings", "rate", "on", "off", "minus", "decibels", "times", "speechvol",
                               "effectsvol", "ambiencevol", "musicvol", "menusvol", "mono", "balance",
                               "left", "right", "centre", "voice", "gamevoice", "systemvoice", "keys",
                               "change_keys", "reset_keys"}) {
      WriteToneWav(sounds / "Menu" / "Settings" / (std::string(phrase) + ".wav"), 100);
    }
    for (const char* number : {"zero", "1", "3", "point"}) {
      WriteToneWav(sounds / "numbers" / (std::string(number) + ".wav"), 100);
    }
  }

  const std::filesystem::path& Folder() const { return folder_.Path(); }
  std::filesystem::path UserTables() const { return userTables_.Path(); }

  // A table of the given folder: its title recording and a small table file.
  void AddTable(const std::filesystem::path& folder, const std::string& name) {
    WriteToneWav(folder / ("title_" + name + ".wav"), 100);
    TableInfo info;
    info.title = name;
    info.BallsPerGame = 3;
    const auto cells = std::make_unique<Grid>();
    ASSERT_TRUE(WriteTableFile(folder / (name + ".qmt"), info, *cells));
  }

  // Starts the program with the keys script ("<ms> down|up <key>" lines): sound, keyboard and the
  // menu slots, as start-up leaves them. The run ends at untilMs at the latest.
  void Start(const std::string& keys, uint32_t untilMs = 120000) {
    platform::HeadlessOptions options;
    options.keys = platform::ParseKeys(keys, "keys");
    options.untilMs = untilMs;
    t_ = std::make_unique<TestProgram>(std::move(options), Folder());
    p().Menu.UserTablesFolder = UserTables();
    InitSound(p());
    InitKeyboard(p());
    LoadMenuSounds(p());
    startLine_ = Trace().size();
  }

  // Runs f and answers the exit code the program ended with inside it, or -1.
  template <class F>
  int Run(F&& f) {
    return t_->ExitCodeOf(std::forward<F>(f));
  }

  Program& p() { return t_->p; }
  const std::string& Trace() const { return t_->Trace(); }
  std::string Since() const { return Trace().substr(startLine_); }

  // The fields after the verb of every line since the start whose verb is verb, with or without
  // their times.
  Strings Lines(const std::string& verb, bool withTimes = false) const {
    Strings out;
    std::istringstream in(Since());
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string rest = line.substr(space + 1);
      if (rest.compare(0, verb.size() + 1, verb + " ") != 0) continue;
      out.push_back(withTimes ? line.substr(0, space) + " " + rest.substr(verb.size() + 1)
                              : rest.substr(verb.size() + 1));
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
  // The phrases started, by their path under sounds/ without ".wav" ("Menu/start",
  // "numbers/3") or, for a table's title, "title:<name>"; the click and the loops are left out.
  Strings Phrases() const {
    Strings out;
    for (const std::string& l : Lines("play")) {
      const auto at = l.find(' ') + 1;
      const std::string source = l.substr(at, l.find(' ', at) - at);
      if (source.find("MenuSelect") != std::string::npos ||
          source.find("/Background/menuloop") != std::string::npos ||
          source.find("/Background/arcade") != std::string::npos) {
        continue;
      }
      const auto title = source.rfind("title_");
      if (title != std::string::npos) {
        out.push_back("title:" + source.substr(title + 6, source.size() - title - 10));
      } else if (source.compare(0, 7, "sounds/") == 0) {
        out.push_back(source.substr(7, source.size() - 11));
      } else {
        out.push_back(source);
      }
    }
    return out;
  }
  // The values of the "<verb> b<N> <source> <value>" lines of the buffer whose source ends in
  // name (vol, pan, pos).
  std::vector<int> ValuesOf(const std::string& verb, const std::string& name) const {
    std::vector<int> out;
    for (const std::string& l : Lines(verb)) {
      const auto last = l.rfind(' ');
      const std::string head = l.substr(0, last);
      if (head.size() >= name.size() && head.compare(head.size() - name.size(), name.size(), name) == 0) {
        out.push_back(std::stoi(l.substr(last + 1)));
      }
    }
    return out;
  }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = Since().find(text); at != std::string::npos; at = Since().find(text, at + 1)) ++n;
    return n;
  }

 private:
  TempFolder folder_;
  TempFolder userTables_;
  std::unique_ptr<TestProgram> t_;
  size_t startLine_ = 0;
};

// A keys script: each key pressed at from + gap * its position and released 100 ms later; a key
// written "Home*2000" is held that many ms.
inline std::string Presses(const Strings& keys, int from, int gap = 600) {
  std::string script;
  int at = from;
  for (const std::string& k : keys) {
    const auto star = k.find('*');
    const std::string key = k.substr(0, star);
    const int hold = star == std::string::npos ? 100 : std::stoi(k.substr(star + 1));
    script += std::to_string(at) + " down " + key + "\n" + std::to_string(at + hold) + " up " + key + "\n";
    at += gap + (hold > 100 ? hold : 0);
  }
  return script;
}

}  // namespace zem::test
