// zem-pinball: reads the command line, chooses the platform (the SDL window, or a headless run),
// runs the game and reports how it ended.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "game/StateCheck.h"
#include "input/KeyCommands.h"
#include "platform/Headless.h"
#include "platform/Journal.h"
#include "platform/KeysFile.h"
#include "platform/Paths.h"
#include "platform/Sdl.h"
#include "speech/SystemVoiceState.h"
#include "speech/SystemVoice.h"
#include "speech/JournalledSpeech.h"
#include "shell/Initialization.h"
#include "program/Program.h"
#include "scoreboard/Krs.h"
#include "settings/Registry.h"
#include "settings/StoreFormat.h"

namespace {

constexpr const char* kFallbackRender = "zem-pinball.wav";
// A headless run without --until ends this long (virtual ms) after its last key event, or after
// its start when it has none, unless the program ends first: nobody is there to press a key.
constexpr uint32_t kIdleEndMs = 60000;

constexpr const char* kHelp = R"(Usage: zem-pinball [OPTIONS]

Zem Pinball Vantor, a pinball game played by ear. Without options it opens its window and plays
through the sound device. Without a display it runs headless and writes what the player would
hear to zem-pinball.wav.

Options:
  --headless        Run without a window or sound device: a virtual clock that advances 1 ms at
                    every pass of the game's loops, keys from --keys.
  --keys FILE       The keys of a headless run (format below). Without it no key is pressed.
  --trace FILE      Write the trace of the run to FILE (format below). Works with the window too;
                    times are then real milliseconds since the start. Lines reach the file within
                    100 ms, so a killed run keeps them; a file that cannot be written ends the
                    run with exit code 1.
  --render FILE.wav Write what the player would hear (headless) as a 16-bit stereo WAV, 44,100 Hz.
                    A WAV file holds at most 4 GB (about 6 h 45 min): a longer run stops there
                    with exit code 1.
  --until MS        End a headless run at virtual millisecond MS, as closing the window would.
                    Without it the run ends when the game ends, or 60,000 ms after the last key
                    event (after the start when there is none).
  --table NAME|FILE Play one game of a table straight away (no logo, no menus) and exit with 0
                    when it is over. NAME is a table of the tables folder ("space" or
                    "space.qmt"); FILE is a path to a ".qmt" file anywhere, whose folder then
                    stands for the tables folder (a table change by the table's rules stays there).
  --mode accessible|classic
                    With --table: the game mode for this run only (the stored one is kept).
                    The mode matters only at a flipper zone whose option is 0: accessible starts
                    its aim sweep at once; classic first waits for the zone's key in a key window
                    (1 s, 0.5 s at insane speed), and the ball rolls on if the key does not come.
                    Zones whose option is 1 (the sweep at once) or 2 (the key window first) play
                    the same in both modes.
  --speed normal|insane
                    With --table: the game speed for this run only (the stored one is kept).
  --journal FILE    Write the journal of the session to FILE: everything that reached the game
                    from outside (each clock reading, the keyboard, the sound device's pulls,
                    message boxes), so that --replay plays it again exactly. Works with the
                    window too; flushed like the trace; a file that cannot be written ends the
                    run with exit code 1. Without it a session with the window keeps its journal
                    among the last 10 in $XDG_STATE_HOME/zem-pinball/journals/ (see below).
  --replay FILE     Play the journal FILE again, headless and as fast as the machine goes, with
                    the tables, sounds and settings it was recorded with; goes with --trace,
                    --render and --until (stop at the session's millisecond MS, as closing its
                    window would) only. The trace is the recorded session's, byte for byte, real
                    milliseconds and all. A replay that goes another way stops with "the replay
                    is out of sync at <ms>" and exit code 1; a journal of another version, or of
                    other tables or sounds, is refused (exit code 1); a journal cut short (a
                    killed session) plays up to its end and says so.
  --reset-keys      Put every command back on its own key (clears the [keys] section of the
                    settings, where the menus' "Change keys" keeps the player's keys), then start
                    as usual.
  --help            Show this help and exit.
  --version         Show the version and exit.
An option's value may also be given as --option=VALUE.

Keys file: one event a line, "#" starts a comment, blank lines are skipped.
  <ms> down <key>      press a key at virtual millisecond <ms>
  <ms> up <key>        release it
  <ms> lose-keyboard   keyboard reads fail with "input lost" until the device is re-acquired
  Times never go backwards. A key is a DirectInput key code 1..255 (a bare number is always a code:
  "1" is Escape, "28" Enter) or a name, in any case: Escape, Enter, Space, Tab, Up, Down, Left,
  Right, Home, End, PgUp, PgDn, Insert, Delete, LCtrl, RCtrl, LShift, RShift, LAlt, RAlt, F1..F12,
  A..Z, Digit0..Digit9 (the main row), KP0..KP9 (the keypad).
  A bad line stops the program before it starts: "<file>:<line>: <reason>", exit code 2.

Trace: one event a line, "<ms> <verb> <fields>", fields separated by single spaces. Buffers are
named b<N> (N counts creations from 1) followed by their source: a path relative to the program
folder with "/" separators, table:<name> for a table's own sound, empty for a silent buffer,
speech for a message as the game's own voice says it (sounds/Message/attention.wav before it).
  create b<N> <source>                   a sound buffer was created
  play b<N> <source> loop=<0|1> vol=<v> pan=<p> freq=<hz>
                                         a buffer started playing
  stop b<N> <source>                     a buffer was stopped
  vol b<N> <source> <v>                  volume, hundredths of a decibel (-10000 silent .. 0 full)
  pan b<N> <source> <p>                  pan, -10000 (left) .. 10000 (right)
  freq b<N> <source> <hz>                playback frequency
  pos b<N> <source> <byte>               play position set
  release b<N> <source>                  a buffer was released
  key down <code> | key up <code> | key lose-keyboard
                                         the keyboard changed (DirectInput key codes); with the
                                         window, lose-keyboard is the loss of its focus
  message <text>                         a message box was shown
  music <what>                           the background music changed
  voice open|closed|none|lost            the system voice (speech-dispatcher) opened, was
                                         closed, did not answer, or stopped answering; only
                                         with the system voice chosen, never headless
  voice say <id> <text> | voice end|cancel|late <id>
                                         the system voice was given a text (its message id),
                                         said it to the end, was cut by a key, or had not ended
                                         by its estimated length plus 2 s
  step <x> <y> <heading> <stepDelay>     the ball made one motion step: its column and row (grid
                                         units), heading (128ths of a turn: 16 up, 48 right, 80
                                         down, 112 left) and the milliseconds between steps, each
                                         as "%.9g", once the step has moved the ball
  score <score> <ballsLeft>              the score or the balls in reserve changed
  ball serve|launch|held|released|lost|tilt
                                         a ball is served, launched with Space, held by an
                                         element, released, lost (drain or tilt), or tilted
  game start|over|given-up               a game starts, ends (every game ends with "over"), or
                                         the player gives it up with Escape ("given-up" comes
                                         before its "over")
  settings <section> <key> <value>       a value was written to the settings store
  settings <section> <key> (removed)     a value was removed from it (a key back on its own)
  menu <name> <item>                     a menu opened, or its current item changed: main, tables,
                                         options, descriptions, scores, keys or change-keys,
                                         and the item's number from 0 (in tables, the entry
                                         of the catalogue)
  http <resource> <status>|error <n>     a request to the score board ended: its resource
                                         (/board/subscore.php or /board/ctc.php) and the HTTP
                                         status, or libcurl's error number (never a credential)
  end <code>                             the run ended with this exit code

Score board: set in the settings file ($XDG_CONFIG_HOME/zem-pinball/settings.toml), section
[ScoreBoard]: Address ("https://host" or "http://host:port"), UserName (default "QMTKrs"),
Password (default empty), PlayerName (default: your login name), SupportAddress (named in the
error message). Requests time out after 5 s to connect and 20 s in all; redirects are refused.

Kept journals: a session with the window keeps its journal in $XDG_STATE_HOME/zem-pinball/journals/
(~/.local/state/... when the variable is unset), readable by the player alone; the oldest goes
when there are more than 10 or they pass 256 MB, and a journal stops growing at 64 MB. The
setting Keep = "False" in the section [Journal] of the settings file turns this off. No password
ever enters a journal.

Exit codes: 0 after the game shut down, 1 after a failure whose message was shown, 2 for a bad
command line or keys file.
)";

struct Options {
  bool headless = false;
  std::optional<std::string> keysFile;
  std::optional<std::string> traceFile;
  std::optional<std::string> renderFile;
  std::optional<uint32_t> untilMs;
  std::optional<std::string> table;
  std::optional<uint8_t> mode;   // GameMode: 0 accessible, 1 classic
  std::optional<uint8_t> speed;  // GameSpeed: 0 normal, 1 insane
  std::optional<std::string> journalFile;
  std::optional<std::string> replayFile;
  bool resetKeys = false;
  bool help = false;
  bool version = false;
};

struct CommandLineError {
  std::string reason;
};

std::optional<uint32_t> ParseMs(std::string_view text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// CLI11 reads a few arguments otherwise than this program: "--" ends its options (here it is
// unknown), "{}" and an empty "--option=" stand for no value, and a flag takes a value. Such an
// argument is given to CLI11 marked, so that it reaches the program's own checks; a value keeps
// its text.
constexpr char kMark = '\x01';

std::string Marked(std::string arg) {
  if (arg == "--" || arg == "{}") return kMark + arg;
  if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
    const std::string_view name = std::string_view(arg).substr(2, eq - 2);
    const std::string_view value = std::string_view(arg).substr(eq + 1);
    if (name == "headless" || name == "help" || name == "version" || name == "reset-keys" || value.empty() ||
        value == "{}") {
      arg.insert(eq + 1, 1, kMark);
    }
  }
  return arg;
}

std::string Unmarked(std::string text) {
  if (const size_t at = text.find(kMark); at != std::string::npos) text.erase(at, 1);
  return text;
}

// The options are read in their order, and the first mistake is the one reported: a value is
// checked as its option is read, and an unknown argument before it is reported first.
Options ParseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // "-h" is the help only on its own, so CLI11 does not know it (it would read "-hh" as two).
  auto unknown = [&app]() -> std::optional<std::string> {
    for (const std::string& arg : app.remaining()) {
      if (arg != "-h") return Unmarked(arg);
    }
    return std::nullopt;
  };
  auto fail = [&](std::string reason) {
    if (auto arg = unknown()) reason = "unknown option \"" + *arg + "\"";
    throw CommandLineError{reason};
  };
  auto flag = [&](const char* name, bool& target) {
    app.add_option_function<std::string>(std::string(name), [&, name](const std::string& given) {
         if (given.find(kMark) != std::string::npos) fail(std::string(name) + " takes no value");
         target = true;
       })
        ->expected(0)
        ->trigger_on_parse();
  };
  auto value = [&](const char* name, std::function<void(std::string)> take) {
    app.add_option_function<std::string>(name, [take](const std::string& given) { take(Unmarked(given)); })
        ->trigger_on_parse();
  };
  flag("--headless", options.headless);
  flag("--help", options.help);
  flag("--version", options.version);
  flag("--reset-keys", options.resetKeys);
  value("--keys", [&](std::string v) { options.keysFile = v; });
  value("--trace", [&](std::string v) { options.traceFile = v; });
  value("--render", [&](std::string v) { options.renderFile = v; });
  value("--journal", [&](std::string v) { options.journalFile = v; });
  value("--replay", [&](std::string v) { options.replayFile = v; });
  value("--until", [&](std::string ms) {
    options.untilMs = ParseMs(ms);
    if (!options.untilMs) fail("--until needs milliseconds, not \"" + ms + "\"");
  });
  value("--table", [&](std::string table) {
    if (table.empty()) fail("--table needs a table name or file");
    options.table = table;
  });
  value("--mode", [&](std::string mode) {
    if (mode != "accessible" && mode != "classic") fail("--mode is accessible or classic, not \"" + mode + "\"");
    options.mode = mode == "classic" ? 1 : 0;
  });
  value("--speed", [&](std::string speed) {
    if (speed != "normal" && speed != "insane") fail("--speed is normal or insane, not \"" + speed + "\"");
    options.speed = speed == "insane" ? 1 : 0;
  });
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) args.push_back(Marked(argv[i]));
  try {
    app.parse(args);
  } catch (const CLI::ArgumentMismatch&) {
    // Values are taken whatever they look like, so only the last argument can lack its value.
    fail(std::string(argv[argc - 1]) + " needs a value");
  }
  if (unknown()) fail("");
  for (const std::string& arg : app.remaining()) options.help = options.help || arg == "-h";
  if ((options.mode || options.speed) && !options.table) {
    throw CommandLineError{"--mode and --speed go with --table"};
  }
  if (options.replayFile && (options.headless || options.keysFile || options.table || options.resetKeys ||
                             options.journalFile)) {
    throw CommandLineError{"--replay goes with --trace, --render and --until only"};
  }
  return options;
}

// The folder of the game's own files: beside an installed program, its data folder
// (ZEM_DATA_FROM_PROGRAM, "../share/zem-pinball"); in the build tree, the program's folder.
std::filesystem::path ProgramFolder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return platform::DataFolder(exe.parent_path(), ZEM_DATA_FROM_PROGRAM);
}

int BadCommandLine(const std::string& reason) {
  std::cerr << "zem-pinball: " << reason << "\nTry 'zem-pinball --help'.\n";
  return zem::ExitBadCommandLine;
}

// What a run is played with besides its platform.
struct RunSetup {
  bool headless = false;
  bool resetKeys = false;
  std::filesystem::path storePath;                 // the settings store; empty: the player's
  platform::RecordingPlatform* journal = nullptr;  // the journal being written, if any
};

// Runs the game on the platform and returns its exit code; the trace ends with "end <code>". A
// trace or journal that could not be written ends the run (the platform asks to quit) and fails it.
int RunGame(platform::Platform& platform, const zem::DirectGame* direct, const RunSetup& setup) {
  zem::Program p(platform);
  if (!setup.storePath.empty()) p.Settings.StorePath = setup.storePath;
  platform.SetCheckValue([&p] { return zem::StateCheck(p); });
  // The score board's answers go through the journal; a replay reaches no board.
  if (platform.Journalled()) p.Krs.Transfer.SetWire(zem::MakeJournalledWire(platform, zem::MakeCurlWire));
  if (setup.resetKeys) zem::ResetKeys(p);
  // The player's own system voice, when chosen; a headless run never speaks through it.
  // A journal holds what the session learnt from speech-dispatcher; a replay asks it nothing.
  zem::VoiceOpener open;
  if (!setup.headless) {
    open = [] { return std::make_unique<zem::SystemVoice>(zem::SystemVoice::Options{}); };
  }
  p.SystemSpeech.Open = zem::SessionVoiceOpener(platform, std::move(open));
  int code = zem::Main(p, direct);
  platform.Log("end", std::to_string(code));
  platform.SetCheckValue({});
  // The process is ending: what the program still holds goes without further trace lines.
  if (!platform.TraceLog().Close()) {
    std::cerr << "zem-pinball: " << platform.TraceLog().Error() << '\n';
    if (code == zem::ExitAfterShutdown) code = zem::ExitAfterFailure;
  }
  if (setup.journal != nullptr && !setup.journal->Close()) {
    std::cerr << "zem-pinball: " << setup.journal->Error() << '\n';
    if (code == zem::ExitAfterShutdown && setup.journal->EndsOnFailure()) code = zem::ExitAfterFailure;
  }
  return code;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder under $XDG_STATE_HOME (~/.local/state) or $XDG_CONFIG_HOME (~/.config) of the game.
std::filesystem::path UserFolder(const char* xdgVariable, const char* fallback) {
  const char* xdg = std::getenv(xdgVariable);
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / "zem-pinball";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return std::filesystem::path(home) / fallback / "zem-pinball";
}

// The settings store's text as the game will read it at the start (its password left out).
std::string SettingsAtStart() {
  const std::filesystem::path folder = UserFolder("XDG_CONFIG_HOME", ".config");
  return folder.empty() ? std::string() : platform::WithoutPasswords(ReadText(folder / "settings.toml"));
}

// True unless the settings store says Keep = "False" in [Journal].
bool KeepJournals(const std::string& settingsText) {
  zem::SettingsValues values;
  std::string error;
  if (!zem::ParseStore(settingsText, "settings", values, error)) return true;
  const auto section = values.find("Journal");
  if (section == values.end()) return true;
  const auto keep = section->second.find("Keep");
  return keep == section->second.end() || zem::ParseBool(keep->second, true);
}

constexpr size_t kKeptJournals = 10;
constexpr uintmax_t kKeptJournalsBytes = 256ull << 20;

// A new kept journal's path in the journals folder (made 0700), after removing the oldest so that
// with the new one there are at most kKeptJournals within kKeptJournalsBytes; empty when there is
// no such folder to be had.
std::string NextKeptJournal() {
  namespace fs = std::filesystem;
  const fs::path state = UserFolder("XDG_STATE_HOME", ".local/state");
  if (state.empty()) return {};
  const fs::path folder = state / "journals";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return {};
  fs::permissions(folder, fs::perms::owner_all, ec);
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".journal") kept.push_back(entry.path());
  }
  std::sort(kept.begin(), kept.end());  // the names begin with their time
  uintmax_t total = 0;
  for (const fs::path& file : kept) total += fs::file_size(file, ec);
  size_t first = 0;
  while (first < kept.size() &&
         (kept.size() - first >= kKeptJournals || total > kKeptJournalsBytes - platform::RecordingPlatform::DefaultLimitBytes)) {
    total -= std::min(total, fs::file_size(kept[first], ec));
    fs::remove(kept[first], ec);
    ++first;
  }
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char name[64];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &utc);
  return (folder / (std::string(name) + "-" + std::to_string(::getpid()) + ".journal")).string();
}

// The table file a run names, when it names one (not a table of the tables folder).
std::optional<std::filesystem::path> TableFile(const std::optional<std::string>& table) {
  std::error_code ec;
  if (!table || !std::filesystem::is_regular_file(*table, ec)) return std::nullopt;
  return std::filesystem::absolute(*table, ec);
}

// Plays a journal again: headless, with the journal's own command line and settings store.
int Replay(const Options& options, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  platform::JournalContents contents;
  std::string error;
  if (!platform::ReadJournal(*options.replayFile, contents, error)) {
    std::cerr << "zem-pinball: cannot replay: " << error << '\n';
    return zem::ExitAfterFailure;
  }
  Options recorded;
  std::vector<std::string> args{"zem-pinball"};
  args.insert(args.end(), contents.header.args.begin(), contents.header.args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  try {
    recorded = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  } catch (const CommandLineError& bad) {
    std::cerr << "zem-pinball: cannot replay: its command line is not this version's: " << bad.reason << '\n';
    return zem::ExitAfterFailure;
  }
  // A table played from a file that is not where it was (a journal sent with its table) is
  // looked for beside the journal.
  std::error_code ec;
  auto found = [&](const fs::path& file) {
    if (!file.is_absolute() || fs::exists(file, ec)) return file;
    const fs::path beside = fs::path(*options.replayFile).parent_path() / file.filename();
    return fs::is_regular_file(beside, ec) ? beside : file;
  };
  if (recorded.table) recorded.table = found(*recorded.table).string();
  // The files the session read (named inside the program folder, else by their whole path), where
  // this replay reads them.
  auto where = [&](const std::string& name) { return fs::path(name).is_absolute() ? found(name) : folder / name; };
  const std::string refusal = platform::RefusalOf(contents, ZEM_VERSION, where);
  if (!refusal.empty()) {
    std::cerr << "zem-pinball: cannot replay: " << refusal << '\n';
    return zem::ExitAfterFailure;
  }
  // The settings store of the session, in a folder of the replay's own: the player's is never read
  // or written.
  std::string temp = (fs::temp_directory_path() / "zem-replay-XXXXXX").string();
  if (::mkdtemp(temp.data()) == nullptr) {
    std::cerr << "zem-pinball: cannot replay: no temporary folder for its settings\n";
    return zem::ExitAfterFailure;
  }
  const fs::path store = fs::path(temp) / "settings.toml";
  if (!contents.header.settings.empty()) std::ofstream(store, std::ios::binary) << contents.header.settings;

  platform::ReplayOptions replayOptions;
  replayOptions.renderFile = options.renderFile;
  replayOptions.untilMs = options.untilMs;
  platform::ReplayPlatform replay(folder, std::move(contents), replayOptions);
  int code = zem::ExitAfterShutdown;
  if (options.traceFile && !replay.TraceLog().OpenFile(*options.traceFile)) {
    code = BadCommandLine("cannot write the trace file \"" + *options.traceFile + "\"");
  } else if (!replay.OpenRender(error)) {
    code = BadCommandLine(error);
  } else {
    std::optional<zem::DirectGame> direct;
    if (recorded.table) direct = zem::DirectGame{*recorded.table, recorded.mode, recorded.speed};
    RunSetup setup;
    setup.headless = true;
    setup.resetKeys = recorded.resetKeys;
    setup.storePath = store;
    code = RunGame(replay, direct ? &*direct : nullptr, setup);
    replay.ReachEnd();
    if (!replay.FinishRender(error)) {
      std::cerr << "zem-pinball: " << error << '\n';
      if (code == zem::ExitAfterShutdown) code = zem::ExitAfterFailure;
    }
    if (replay.OutOfSync()) code = zem::ExitAfterFailure;
  }
  fs::remove_all(temp, ec);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseCommandLine(argc, argv);
  } catch (const CommandLineError& error) {
    return BadCommandLine(error.reason);
  }
  if (options.help) {
    std::cout << kHelp;
    return 0;
  }
  if (options.version) {
    std::cout << "zem-pinball " << ZEM_VERSION << '\n';
    return 0;
  }

  if (options.replayFile) return Replay(options, ProgramFolder(argv[0]));

  std::vector<platform::KeyEvent> keys;
  if (options.keysFile) {
    try {
      keys = platform::ReadKeysFile(*options.keysFile);
    } catch (const platform::KeysFileError& error) {
      std::cerr << "zem-pinball: " << error.what() << '\n';
      return zem::ExitBadCommandLine;
    }
  }

  bool headless = options.headless;
  if (!headless) {
    if (platform::DisplayAvailable()) {
      if (options.keysFile || options.renderFile || options.untilMs) {
        return BadCommandLine("--keys, --render and --until are for headless runs (add --headless)");
      }
    } else {
      std::cerr << "No display found: running headless; what the player would hear goes to "
                << options.renderFile.value_or(kFallbackRender) << '\n';
      headless = true;
      if (!options.renderFile) options.renderFile = kFallbackRender;
    }
  }

  std::filesystem::path folder = ProgramFolder(argv[0]);
  std::unique_ptr<platform::Platform> platform;
  platform::HeadlessPlatform* headlessPlatform = nullptr;
  if (headless) {
    platform::HeadlessOptions headlessOptions;
    headlessOptions.untilMs = options.untilMs;
    if (!headlessOptions.untilMs) {
      uint32_t lastKeyMs = keys.empty() ? 0 : keys.back().ms;
      headlessOptions.untilMs = lastKeyMs + std::min(kIdleEndMs, UINT32_MAX - lastKeyMs);
    }
    headlessOptions.keys = std::move(keys);
    auto made = std::make_unique<platform::HeadlessPlatform>(folder, std::move(headlessOptions));
    headlessPlatform = made.get();
    platform = std::move(made);
  } else {
    std::string error;
    platform = platform::CreateSdlPlatform(folder, error);
    if (!platform) {
      std::cerr << "zem-pinball: cannot open the window: " << error << '\n';
      return zem::ExitAfterFailure;
    }
  }
  // The journal: asked for, or kept among the last ones of a session with the window.
  const std::string settingsAtStart = SettingsAtStart();
  std::string journalPath = options.journalFile.value_or("");
  if (journalPath.empty() && !headless && KeepJournals(settingsAtStart)) journalPath = NextKeptJournal();
  std::unique_ptr<platform::RecordingPlatform> journal;
  if (!journalPath.empty()) {
    platform::JournalHeader header;
    header.version = ZEM_VERSION;
    for (int i = 1; i < argc; ++i) header.args.push_back(argv[i]);
    if (auto file = TableFile(options.table)) {
      // The table's own path, so that a replay from another folder finds it.
      for (std::string& arg : header.args) {
        if (arg == *options.table) arg = file->string();
        if (arg == "--table=" + *options.table) arg = "--table=" + file->string();
      }
    }
    header.settings = settingsAtStart;
    journal = std::make_unique<platform::RecordingPlatform>(*platform);
    std::string error;
    if (!journal->Open(journalPath, header, error)) {
      if (options.journalFile) return BadCommandLine(error);
      journal.reset();  // a kept journal that cannot be had is no reason not to play
    } else if (!options.journalFile) {
      journal->PlayOnWhenWritesFail();  // nor is one that cannot be written further
    }
  }
  platform::Platform& played = journal ? static_cast<platform::Platform&>(*journal) : *platform;
  if (options.traceFile && !played.TraceLog().OpenFile(*options.traceFile)) {
    return BadCommandLine("cannot write the trace file \"" + *options.traceFile + "\"");
  }
  // The render streams to its file as the run goes: an hour takes no more memory than a second.
  if (headlessPlatform != nullptr && options.renderFile &&
      !headlessPlatform->StreamRender(*options.renderFile)) {
    return BadCommandLine("cannot write the render file \"" + *options.renderFile + "\"");
  }

  std::optional<zem::DirectGame> direct;
  if (options.table) direct = zem::DirectGame{*options.table, options.mode, options.speed};
  RunSetup setup;
  setup.headless = headless;
  setup.resetKeys = options.resetKeys;
  setup.journal = journal.get();
  int code = RunGame(played, direct ? &*direct : nullptr, setup);

  if (headlessPlatform != nullptr && !headlessPlatform->FinishRender()) {
    std::cerr << "zem-pinball: " << headlessPlatform->RenderError() << '\n';
    if (code == zem::ExitAfterShutdown) code = zem::ExitAfterFailure;
  }
  return code;
}
