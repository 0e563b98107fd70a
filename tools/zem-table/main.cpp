// zem-table: inspects a ".qmt" table file, builds one from its text source, turns one back into a
// source, and plays games of one with an automatic player.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Simulate.h"
#include "TableDump.h"
#include "authoring/TableSource.h"
#include "authoring/TableUnbuild.h"
#include "tables/TableWriter.h"

namespace {

// The subcommand functions return only Done or Failed, and BadCommandLine comes from main's parse
// handler alone. main returns these values unchanged as the process status, so they must stay in
// step with the numbers spelled out in Description.
constexpr int Done = 0, Failed = 1, BadCommandLine = 2;

const char* const Description =
    "zem-table: the table tool of Zem Pinball Vantor.\n"
    "The source format of `build` and `unbuild` is described in docs/table-source.md.\n"
    "Exit status: 0 done (for simulate: the games ran, whatever they found); 1 a table or source error "
    "(its message on stderr); 2 a bad command line.";

// With no separator in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
// string is kept: "a/b.qmt" and "b.qmt" both give "b.qmt". A path that ends in a separator gives
// an empty name.
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// The table file parsed, or the message of why not.
zem::ParseResult ReadTable(const std::string& path) {
  // A null result becomes an ordinary TableError here, so callers have one error branch for
  // unreadable and malformed files alike.
  auto bytes = zem::ReadTableBytes(path);
  if (!bytes) {
    zem::TableError e;
    e.kind = zem::TableError::Kind::CannotOpen;
    e.fileName = FileNameOf(path);
    e.what = "cannot read " + path;
    return e;
  }
  // The bytes are handed over to the parser and must not be used here afterwards. The parser gets
  // the bare file name, while the message above keeps the full path the user typed.
  return zem::ParseTable(std::move(bytes), FileNameOf(path));
}

// Parses first and formats second, so a table that does not parse leaves standard output empty and
// puts its message on stderr.
int Dump(const std::string& file, bool json) {
  zem::ParseResult parsed = ReadTable(file);
  if (const auto* error = std::get_if<zem::TableError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->Message().c_str());
    return Failed;
  }
  const auto& table = std::get<zem::ParsedTable>(parsed);
  const std::string name = FileNameOf(file);
  const std::string out = json ? zem::DumpTableJson(table, name) : zem::DumpTableText(table, name);
  const size_t written = std::fwrite(out.data(), 1, out.size(), stdout);
  // A full fwrite count may only mean that the bytes reached stdio's buffer. Flushing here brings
  // out a full disk or a closed pipe while the exit status can still report it; at normal process
  // exit the failure would go unnoticed.
  if (written != out.size() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zem-table: cannot write the dump of %s to standard output: %s\n", file.c_str(),
                 std::strerror(errno));
    return Failed;
  }
  return Done;
}

// The sound folders are passed on in the order given on the command line, which is the order
// --sounds promises they are searched in.
int Build(const std::string& source, const std::string& out, const std::vector<std::string>& soundFolders) {
  zem::SourceBuildResult result =
      zem::BuildTableSourceFile(source, std::vector<std::filesystem::path>(soundFolders.begin(), soundFolders.end()));
  if (const auto* error = std::get_if<zem::SourceError>(&result)) {
    std::fprintf(stderr, "%s\n", error->message.c_str());
    return Failed;
  }
  const auto& built = std::get<zem::TableBuild>(result);
  // Conversions and warnings are printed before the file is written, so they are seen even when
  // the write then fails. Warnings do not change the exit status.
  for (const std::string& c : built.Conversions) std::printf("%s\n", c.c_str());
  for (const std::string& w : built.Warnings) std::fprintf(stderr, "%s\n", w.c_str());
  // The whole table is encoded in memory before the output path is touched, so a source error
  // above returns with any earlier file at that path left as it was.
  const std::vector<uint8_t> bytes = zem::WriteTable(built.Info, built.Cells);
  if (!zem::WriteFileAtomically(out, bytes)) {
    std::fprintf(stderr, "zem-table: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return Failed;
  }
  return Done;
}

// Takes the table through a full round trip in memory: parse, unbuild, build again, encode, parse
// again, compare. Only when both ends agree does the last step write to the folder.
int Unbuild(const std::string& file, const std::string& folder) {
  zem::ParseResult parsed = ReadTable(file);
  if (const auto* error = std::get_if<zem::TableError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->Message().c_str());
    return Failed;
  }
  const auto& table = std::get<zem::ParsedTable>(parsed);
  const std::string name = FileNameOf(file);
  const zem::UnbuiltTable unbuilt = zem::UnbuildTable(table, name);

  // The source must build back to the same model before anything is written.
  std::map<std::filesystem::path, std::shared_ptr<const std::vector<uint8_t>>> files;
  // Nothing is opened at this path during the check. It gives the build the location the source
  // will have, so the sound paths it asks for can match the keys stored below.
  const std::filesystem::path sourcePath = std::filesystem::path(folder) / zem::UnbuiltSourceName;
  for (const auto& [fileName, bytes] : unbuilt.files) {
    files[sourcePath.parent_path() / fileName] = std::make_shared<const std::vector<uint8_t>>(bytes);
  }
  zem::SourceBuildResult rebuilt = zem::BuildTableSource(
      unbuilt.source, sourcePath, [&files](const std::filesystem::path& p) {
        // The lookup is by path as spelled, element by element, so "out/a.wav" is found but
        // "out/./a.wav" is not. A miss gives null instead of trying the disk, so a file left in
        // the folder from an earlier run cannot make the check pass.
        auto it = files.find(p);
        return it == files.end() ? nullptr : it->second;
      });
  bool same = false;
  if (const auto* built = std::get_if<zem::TableBuild>(&rebuilt)) {
    // The rebuilt model is encoded and parsed again so that both sides of the comparison are a
    // ParsedTable that came through the same parser.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(zem::WriteTable(built->Info, built->Cells));
    zem::ParseResult again = zem::ParseTable(bytes, name);
    if (const auto* t = std::get_if<zem::ParsedTable>(&again)) {
      // "Same" means equal JSON dumps, not equal file bytes. Both dumps get the same name, so the
      // name cannot cause a difference. If the build or the second parse fails, same stays false.
      same = zem::DumpTableJson(*t, name) == zem::DumpTableJson(table, name);
    }
  }
  if (!same) {
    // There are two ways to get here: the source did not build, and its message is appended, or it
    // did not come back as the same table, and error is null so both trailing strings are empty.
    const auto* error = std::get_if<zem::SourceError>(&rebuilt);
    std::fprintf(stderr, "zem-table: the source written for %s would not build back to the same table%s%s\n",
                 file.c_str(), error ? ": " : "", error ? error->message.c_str() : "");
    return Failed;
  }
  std::string error;
  if (!zem::WriteUnbuiltTable(unbuilt, folder, error)) {
    std::fprintf(stderr, "zem-table: %s\n", error.c_str());
    return Failed;
  }
  return Done;
}

// The folder of this executable, where the game's sounds lie.
std::filesystem::path ProgramFolder(const char* argv0) {
  std::error_code ec;
  // On Linux this link names the running executable whatever the current folder or PATH is. The
  // error_code overload reports a missing link through ec instead of throwing.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without that link, argv[0] is taken relative to the current folder.
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path();
}

// The options come by value, so the program folder can be filled in here without changing the
// caller's copy.
int Simulate(zem::SimulateOptions options, bool json, const char* argv0) {
  options.programFolder = ProgramFolder(argv0);
  // The steady clock does not jump when the system time is adjusted. Only the simulation is timed,
  // not the formatting or printing of the report.
  const auto wallStart = std::chrono::steady_clock::now();
  auto result = zem::Simulate(options);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
  if (const auto* failure = std::get_if<zem::SimulationFailure>(&result)) {
    std::fprintf(stderr, "zem-table: %s\n", failure->message.c_str());
    return Failed;
  }
  const auto& report = std::get<zem::SimulationReport>(result);
  const std::string out = json ? zem::SimulationReportJson(report) : zem::SimulationReportText(report);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zem-table: cannot write the report to standard output: %s\n", std::strerror(errno));
    return Failed;
  }
  // How fast it went is not part of the report, which the seed alone decides.
  const double virtualS = static_cast<double>(report.virtualMs) / 1000.0;
  // This goes to stderr so that standard output holds the report alone. For example, 600000
  // virtual ms are 600 s, printed as 10.0 minutes; done in 2 s of wall time, that is 300 times
  // real time. The test on wall avoids a division by zero.
  std::fprintf(stderr, "%.1f virtual minutes in %.2f s: %.0f times real time\n", virtualS / 60.0, wall.count(),
               wall.count() > 0 ? virtualS / wall.count() : 0.0);
  return Done;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{Description, "zem-table"};
  // Exactly one subcommand must be given, which is why the dispatch at the end can treat unbuild
  // as the remaining case without testing for it.
  app.require_subcommand(1);

  // The options are bound by reference to these locals and filled in during parse, so the locals
  // must live until then. An option not given leaves its variable at the initial value.
  bool json = false;
  std::string dumpFile;
  CLI::App* dump = app.add_subcommand(
      "dump",
      "Prints a table for a person: the header fields, the sounds with their lengths in milliseconds "
      "(and the ones the loader skips, with the reason), the words, the derived lists (rules, copiers, "
      "and-gates, sensors, key switches, start, lock, key pairs, sound sources) and each non-empty cell "
      "with its kind's name and its non-zero fields.");
  dump->add_flag("--json", json,
                 "Print the same as one JSON object keyed by the model's names (tableCode, title, "
                 "BallsPerGame, KindPoints, KindSound, Words, Sounds, SkippedSounds, the physics "
                 "constants, and cells: objects with x, y, every non-zero field and params as a list of 64)");
  dump->add_option("FILE", dumpFile, "The .qmt file")->required();

  std::string source, out;
  CLI::App* build = app.add_subcommand(
      "build", "Builds a table source (TOML, docs/table-source.md) into a .qmt file. Conversions of "
               "sounds are listed on stdout, warnings on stderr; on an error nothing is written.");
  build->add_option("SOURCE", source, "The table source, e.g. tables/2-practice/table.toml")->required();
  build->add_option("-o,--output", out, "The .qmt file to write")->required();
  std::vector<std::string> soundFolders;
  // An option bound to a vector would otherwise take the arguments after it too, and "--sounds a
  // SOURCE" would swallow SOURCE. This way each --sounds takes one folder, and repeating it
  // appends.
  build->add_option("--sounds", soundFolders,
                    "A folder where sound files missing beside the source are looked for (the build's "
                    "rendered table sounds); may be given more than once, searched in order")
      ->allow_extra_args(false);

  std::string table, folder;
  CLI::App* unbuild = app.add_subcommand(
      "unbuild", "Writes a .qmt file's source: DIR/table.toml and one WAV file per sound. Building it "
                 "gives the same table.");
  unbuild->add_option("FILE", table, "The .qmt file")->required();
  unbuild->add_option("-o,--output", folder, "The folder to write into (made when missing)")->required();

  // Numbers and lists are bound straight to the fields of this struct. Mode, speed and player are
  // read as words first and translated after parsing.
  zem::SimulateOptions simulateOptions;
  std::string simulateFile, mode = "accessible", speed = "normal";
  bool simulateJson = false;
  CLI::App* simulate = app.add_subcommand(
      "simulate",
      "Plays games of a table headless, as fast as the machine allows and without rendering sound, "
      "with an automatic player that launches at every serve and shoots at a random moment of every "
      "aim sweep (never pausing, tilting or giving up). Reports each game's score, balls and virtual "
      "time; over all games each element cell with the times it was processed, the cells never "
      "reached, the mean time a ball stays in play, and every trap: a ball that went 5 virtual "
      "minutes without a drain, a shot or a change of the score (the game is cut there; so is a "
      "game at 30 virtual minutes). With --player ear the player aims by what it hears instead, and "
      "the report adds, per flipper zone, what the sweeps announced, how close and how often cut, and "
      "how often a shot met the element announced; also the median score, the balls that never "
      "reached a zone and the silent drains. The same seed gives the same report.");
  simulate->add_option("FILE", simulateFile, "The .qmt file")->required();
  simulate->add_option("--games", simulateOptions.games, "How many games to play (default 1)")
      ->check(CLI::Range(1, 100000));
  simulate->add_option("--seed", simulateOptions.seed, "The seed of the player's choices (default 1)");
  // The membership check turns any other word into a command line error, so the translation after
  // parsing needs to test for only one of the two words. Speed and player work the same way.
  simulate->add_option("--mode", mode,
                       "accessible (a flipper zone of option 0 starts its aim sweep at once) or classic "
                       "(it first waits for its key); zones of option 1 or 2 play the same in both")
      ->check(CLI::IsMember({"accessible", "classic"}));
  simulate->add_option("--speed", speed, "normal or insane")->check(CLI::IsMember({"normal", "insane"}));
  simulate->add_flag("--json", simulateJson, "Write the report as one JSON object");
  std::string player = "random", targetsSource;
  simulate->add_option("--player", player,
                       "random (presses at a random moment) or ear (knows only what it hears: presses its "
                       "reaction time after the announcement of the element it aims at, or after the key "
                       "window's cue)")
      ->check(CLI::IsMember({"random", "ear"}));
  simulate->add_option("--reaction", simulateOptions.reactionMs,
                       "The ear player's reaction time in ms, drawn within ±50 ms by the seed (default 300)")
      ->check(CLI::Range(0, 10000));
  // The delimiter splits one argument into entries and keeps their order: "a,b" gives a, then b.
  simulate->add_option("--targets", simulateOptions.aimTargets,
                       "The sounds the ear player aims at, most wanted first (comma-separated); by default "
                       "the aimTargets of --source")
      ->delimiter(',');
  simulate->add_option("--source", targetsSource,
                       "The table's source (table.toml), whose aimTargets the ear player aims at");
  simulate->add_option("--journal-dir", simulateOptions.journalDir,
                       "Write each game's journal to the folder (game-<n>.journal, made when missing), for "
                       "zem-pinball --replay: every game is then played from the program's start, as "
                       "zem-pinball --table plays one, and the journal of a game cut at a trap ends there");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as a ParseError, with code 0, and counts as done. The
    // library's various non-zero codes are all folded into the one documented status.
    const int code = app.exit(e);
    return code == 0 ? Done : BadCommandLine;
  }
  if (*dump) return Dump(dumpFile, json);
  if (*simulate) {
    simulateOptions.table = simulateFile;
    simulateOptions.mode = mode == "classic" ? 1 : 0;
    simulateOptions.speed = speed == "insane" ? 1 : 0;
    simulateOptions.player = player == "ear" ? zem::SimulatedPlayer::Ear : zem::SimulatedPlayer::Random;
    // Targets given with --targets win, and the source is then not even read. Otherwise it is read
    // whichever player was chosen, so an unreadable source fails the command for the random player
    // too.
    if (!targetsSource.empty() && simulateOptions.aimTargets.empty()) {
      auto targets = zem::ReadAimTargets(targetsSource);
      if (const auto* e = std::get_if<zem::SourceError>(&targets)) {
        std::fprintf(stderr, "zem-table: %s\n", e->message.c_str());
        return Failed;
      }
      simulateOptions.aimTargets = std::get<std::vector<std::string>>(targets);
    }
    return Simulate(simulateOptions, simulateJson, argv[0]);
  }
  if (*build) return Build(source, out, soundFolders);
  return Unbuild(table, folder);
}
