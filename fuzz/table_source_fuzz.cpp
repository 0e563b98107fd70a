// Fuzzes the table source builder: TOML text in, a table built in memory. Every input either
// builds, and then loads and unbuilds back to the same cells and sounds, or is refused with a
// message that names the source's line and column.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "tables/FileOps.h"
#include "authoring/SoundConvert.h"
#include "authoring/TableSource.h"
#include "authoring/TableUnbuild.h"
#include "tables/TableWriter.h"

namespace {

using Files = std::map<std::filesystem::path, std::shared_ptr<const std::vector<uint8_t>>>;

// The files a fuzzed source may name: a short tone, the same as 44,100 Hz stereo, a text file and
// a raw sample block.
const Files& TheFiles() {
  static const Files files = [] {
    std::vector<uint8_t> pcm(200);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> stereo = zem::WavOfTableSamples(std::vector<uint8_t>(400, 7));
    stereo[22] = 2;                                         // channels
    stereo[24] = 0x44, stereo[25] = 0xAC;                   // 44100 Hz
    stereo[28] = 0x10, stereo[29] = 0xB1, stereo[30] = 2;   // bytes per second 176400
    stereo[32] = 4;                                         // block alignment
    Files f;
    f["fuzz/a.wav"] = std::make_shared<const std::vector<uint8_t>>(zem::WavOfTableSamples(pcm));
    f["fuzz/b.wav"] = std::make_shared<const std::vector<uint8_t>>(stereo);
    f["fuzz/c.txt"] = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'h', 'i'});
    f["fuzz/block.raw"] = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(64, 3));
    return f;
  }();
  return files;
}

zem::SourceFileReader Reader(const Files& files) {
  return [&files](const std::filesystem::path& p) {
    auto it = files.find(p);
    return it == files.end() ? nullptr : it->second;
  };
}

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zem::SourceBuildResult r = zem::BuildTableSource(text, "fuzz/table.toml", Reader(TheFiles()));
  if (const auto* e = std::get_if<zem::SourceError>(&r)) {
    static const std::regex placed("^fuzz/table\\.toml:[1-9][0-9]*:[1-9][0-9]*: .+");
    if (!std::regex_search(e->message, placed)) Broken("an error without its line and column: " + e->message);
    return 0;
  }
  const auto& built = std::get<zem::TableBuild>(r);
  auto bytes = std::make_shared<const std::vector<uint8_t>>(zem::WriteTable(built.Info, built.Cells));
  zem::ParseResult parsed = zem::ParseTable(bytes, "f.qmt");
  if (const auto* e = std::get_if<zem::TableError>(&parsed)) Broken("a built table does not load: " + e->Message());
  const auto& table = std::get<zem::ParsedTable>(parsed);

  const zem::UnbuiltTable u = zem::UnbuildTable(table, "f.qmt");
  Files files;
  for (const auto& [name, fileBytes] : u.files) {
    files["again/" + name] = std::make_shared<const std::vector<uint8_t>>(fileBytes);
  }
  zem::SourceBuildResult again = zem::BuildTableSource(u.source, "again/table.toml", Reader(files));
  if (const auto* e = std::get_if<zem::SourceError>(&again)) Broken("an unbuilt source does not build: " + e->message);
  const auto& rebuilt = std::get<zem::TableBuild>(again);
  if (rebuilt.Cells != table.Cells || rebuilt.Info.Sounds != table.Info.Sounds ||
      rebuilt.Info.Words != table.Info.Words || rebuilt.Info.Reserved != table.Info.Reserved ||
      zem::WriteTable(rebuilt.Info, rebuilt.Cells) != *bytes) {
    Broken("unbuild and build do not give the table back:\n" + u.source);
  }
  return 0;
}
