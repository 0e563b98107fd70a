// Writes the table fuzzer's seed corpus into the folder given: tables built with TableWriter.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tables/TableWriter.h"

namespace {

zem::Grid EmptyGrid() { return zem::Grid{}; }

// Values wrap modulo 256: Pattern(64, 1) starts 1, 14, 27 and at i = 20 gives 261, stored as 5.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: table_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  bool ok = true;
  auto write = [&](const char* name, const zem::TableInfo& info, const zem::Grid& cells) {
    // The write stands left of && so that it still runs after an earlier one has failed; ok stays
    // false from the first failure on and decides the exit code.
    ok = zem::WriteTableFile(folder / name, info, cells) && ok;
  };

  zem::TableInfo plain;
  plain.BallsPerGame = 3;
  write("plain.qmt", plain, EmptyGrid());

  zem::TableInfo quiet = plain;
  quiet.SampleUpper = 4000;  // S = 0 with U > 0: no block follows
  write("no-sounds.qmt", quiet, EmptyGrid());

  // Copied from plain, not quiet, so it keeps BallsPerGame = 3 but not the SampleUpper of 4000.
  zem::TableInfo rich = plain;
  rich.title = "Seed \xE9";
  rich.tableCode = "SEED";
  rich.KindSound[3] = "bump";
  rich.KindPoints[3] = 100;
  rich.Words[0] = zem::Word{"SEED", 1, 0, 4, 1, 1};
  rich.Friction = 0.1f;
  zem::AddTableSound(rich, "bump", Pattern(64, 1));
  zem::AddTableSound(rich, "desc_seed", Pattern(96, 2));
  zem::AddTableSound(rich, "", Pattern(8, 3));
  zem::Grid cells = EmptyGrid();
  const int16_t kinds[] = {3, 7, 9, 12, 14, 15, 16, 17, 18, 22, 8};
  // Gives one cell to each kind, 40 apart: indexes 38, 78 and so on up to 438 for the eleventh, so
  // the grid must hold at least 439 cells. Odd n get a source name, even n an empty one.
  for (size_t n = 0; n < std::size(kinds); ++n) {
    zem::Cell& c = cells[n * 40 + 38];
    c.kind = kinds[n];
    c.sourceName = n % 2 ? "src" : "";
    c.soundName = "bump";
    c.text = "next.qmt";
    c.params[1] = static_cast<int32_t>(n);
    c.params[2] = 30;
    c.params[4] = 40;
    c.params[5] = 60;
  }
  write("rich.qmt", rich, cells);
  return ok ? 0 : 1;
}
