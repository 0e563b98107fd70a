// Fuzzes the table parser: every input either parses or gives a table error. A table that parses
// is written back and parsed again, and must write the same bytes (the writer is the parser's
// inverse on everything the parser accepts).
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
