// Fuzzes the table parser: every input either parses or gives a table error, and a table that
// parses has every named sound inside its sample block. A table that parses is written back and
// parsed again, and must write the same bytes: what the writer makes, the parser reads back whole.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

#include "tables/FileOps.h"
#include "tables/TableWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  zem::ParseResult first = zem::ParseTable(bytes, "fuzz.qmt");
  if (const auto* error = std::get_if<zem::TableError>(&first)) {
    if (error->Message().empty()) std::abort();
    return 0;
  }
  const auto& table = std::get<zem::ParsedTable>(first);
  // What the installer relies on: the sample block lies inside the file, and every named sound
  // inside the block, so its buffer never reads past the file's bytes.
  const zem::SampleBytes& block = table.Info.SampleData;
  if (block.length > 0 && (block.owner != table.File || block.offset + block.length > size)) std::abort();
  for (const zem::TableSound& s : table.Info.Sounds) {
    if (s.name.empty()) continue;
    if (s.offset < 0 || s.length < 0 ||
        static_cast<uint64_t>(s.offset) + static_cast<uint64_t>(s.length) > block.length) {
      std::abort();
    }
  }
  const std::vector<uint8_t> written = zem::WriteTable(table.Info, table.Cells);
  zem::ParseResult second = zem::ParseTable(std::make_shared<const std::vector<uint8_t>>(written), "fuzz.qmt");
  const auto* again = std::get_if<zem::ParsedTable>(&second);
  if (again == nullptr) {
    std::fprintf(stderr, "a written table does not parse: %s\n",
                 std::get<zem::TableError>(second).Message().c_str());
    std::abort();
  }
  if (zem::WriteTable(again->Info, again->Cells) != written) {
    std::fprintf(stderr, "writing a parsed table again gives other bytes\n");
    std::abort();
  }
  (void)zem::DeriveGrid(again->Cells);
  return 0;
}
