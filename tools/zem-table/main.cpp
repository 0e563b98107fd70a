// zem-table: inspects a ".qmt" table file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TableDump.h"

namespace {

const char* const Help =
    "usage: zem-table dump [--json] FILE\n"
    "       zem-table --help\n"
    "\n"
    "dump FILE          prints the table for a person: the header fields, the sounds with their\n"
    "                   lengths in milliseconds, the words, the derived lists (rules, copiers,\n"
    "                   and-gates, sensors, key switches, start, lock, key pairs, sound sources)\n"
    "                   and each non-empty cell with its kind's name and its non-zero fields.\n"
    "dump --json FILE   prints the same as one JSON object keyed by the model's names\n"
    "                   (tableCode, title, BallsPerGame, KindPoints, KindSound, Words, Sounds with\n"
    "                   name, offset, length, the physics constants, and cells: a list of objects\n"
    "                   with x, y, every non-zero field and params as a list of 64).\n"
    "\n"
    "A file that does not load exits with status 1 and the loader's message on stderr;\n"
    "a bad command line exits with status 2.\n";

int Usage() {
  std::fputs(Help, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(Help, stdout);
    return 0;
  }
  if (args.empty() || args[0] != "dump") return Usage();
  bool json = false;
  std::string file;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json" && !json) {
      json = true;
    } else if (file.empty() && !args[i].empty()) {
      file = args[i];
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();

  auto bytes = zem::ReadTableBytes(file);
  if (!bytes) {
    std::fprintf(stderr, "zem-table: cannot read %s\n", file.c_str());
    return 1;
  }
  const std::string name = file.substr(file.find_last_of("/\\") + 1);
  zem::ParseResult parsed = zem::ParseTable(std::move(bytes), name);
  if (const auto* error = std::get_if<zem::TableError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->Message().c_str());
    return 1;
  }
  const auto& table = std::get<zem::ParsedTable>(parsed);
  const std::string out = json ? zem::DumpTableJson(table, name) : zem::DumpTableText(table, name);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
