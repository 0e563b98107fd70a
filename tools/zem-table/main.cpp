// zem-table: inspects a ".qmt" table file, builds one from its text source, and turns one back
// into a source.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TableDump.h"
#include "tables/TableSource.h"
#include "tables/TableUnbuild.h"
#include "tables/TableWriter.h"

namespace {

constexpr int Done = 0, Failed = 1, BadCommandLine = 2;

const char* const Description =
    "zem-table: the table tool of Zem Pinball Vantor.\n"
    "The source format of `build` and `unbuild` is described in docs/table-source.md.\n"
    "Exit status: 0 done; 1 a table or source error (its message on stderr); 2 a bad command line.";

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// The table file parsed, or the message of why not.
zem::ParseResult ReadTable(const std::string& path) {
  auto bytes = zem::ReadTableBytes(path);
  if (!bytes) {
    zem::TableError e;
    e.kind = zem::TableError::Kind::CannotOpen;
    e.fileName = FileNameOf(path);
    e.what = "cannot read " + path;
    return e;
  }
  return zem::ParseTable(std::move(bytes), FileNameOf(path));
}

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
  if (written != out.size() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zem-table: cannot write the dump of %s to standard output: %s\n", file.c_str(),
                 std::strerror(errno));
    return Failed;
  }
  return Done;
}

int Build(const std::string& source, const std::string& out, const std::vector<std::string>& soundFolders) {
  zem::SourceBuildResult result =
      zem::BuildTableSourceFile(source, std::vector<std::filesystem::path>(soundFolders.begin(), soundFolders.end()));
  if (const auto* error = std::get_if<zem::SourceError>(&result)) {
    std::fprintf(stderr, "%s\n", error->message.c_str());
    return Failed;
  }
  const auto& built = std::get<zem::TableBuild>(result);
  for (const std::string& c : built.Conversions) std::printf("%s\n", c.c_str());
  for (const std::string& w : built.Warnings) std::fprintf(stderr, "%s\n", w.c_str());
  const std::vector<uint8_t> bytes = zem::WriteTable(built.Info, built.Cells);
  if (!zem::WriteFileAtomically(out, bytes)) {
    std::fprintf(stderr, "zem-table: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return Failed;
  }
  return Done;
}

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
  const std::filesystem::path sourcePath = std::filesystem::path(folder) / zem::UnbuiltSourceName;
  for (const auto& [fileName, bytes] : unbuilt.files) {
    files[sourcePath.parent_path() / fileName] = std::make_shared<const std::vector<uint8_t>>(bytes);
  }
  zem::SourceBuildResult rebuilt = zem::BuildTableSource(
      unbuilt.source, sourcePath, [&files](const std::filesystem::path& p) {
        auto it = files.find(p);
        return it == files.end() ? nullptr : it->second;
      });
  bool same = false;
  if (const auto* built = std::get_if<zem::TableBuild>(&rebuilt)) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(zem::WriteTable(built->Info, built->Cells));
    zem::ParseResult again = zem::ParseTable(bytes, name);
    if (const auto* t = std::get_if<zem::ParsedTable>(&again)) {
      same = zem::DumpTableJson(*t, name) == zem::DumpTableJson(table, name);
    }
  }
  if (!same) {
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{Description, "zem-table"};
  app.require_subcommand(1);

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
  build->add_option("SOURCE", source, "The table source, e.g. tables/practice/table.toml")->required();
  build->add_option("-o,--output", out, "The .qmt file to write")->required();
  std::vector<std::string> soundFolders;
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? Done : BadCommandLine;
  }
  if (*dump) return Dump(dumpFile, json);
  if (*build) return Build(source, out, soundFolders);
  return Unbuild(table, folder);
}
