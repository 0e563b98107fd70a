// The tables the game ships, as the build made them: between them they use every element kind,
// each one describes every kind it uses with a "desc_" sound, and each is a table to play.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tables/ElementParams.h"
#include "tables/FileOps.h"
#include "tables/Table.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

struct Shipped {
  std::string name;
  ParsedTable table;
};

// Every tables/<name>/table.toml of the repository, read back from the .qmt the build made of it.
std::vector<Shipped> ShippedTables() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(ZEM_SOURCE_DIR) / "tables")) {
    if (entry.is_directory() && fs::exists(entry.path() / "table.toml")) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<Shipped> tables;
  for (const std::string& name : names) {
    const fs::path file = fs::path(ZEM_PROGRAM_DIR) / "tables" / (name + ".qmt");
    auto bytes = ReadTableBytes(file);
    if (bytes == nullptr) {
      ADD_FAILURE() << name << ": the build made no " << file;
      continue;
    }
    ParseResult r = ParseTable(bytes, name + ".qmt");
    if (auto* error = std::get_if<TableError>(&r)) {
      ADD_FAILURE() << name << ": " << error->Message();
      continue;
    }
    tables.push_back({name, std::move(std::get<ParsedTable>(r))});
  }
  return tables;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const Cell& At(const ParsedTable& t, int x, int y) {
  return t.Cells[static_cast<size_t>(x + GridSize * y)];
}

std::set<int16_t> KindsUsed(const ParsedTable& t) {
  std::set<int16_t> kinds;
  for (const Cell& c : t.Cells) {
    if (c.kind >= 0 && c.kind < KindCount) kinds.insert(c.kind);
  }
  return kinds;
}

std::set<std::string> SoundNames(const ParsedTable& t) {
  std::set<std::string> names;
  for (const TableSound& s : t.Info.Sounds) {
    if (!s.name.empty()) names.insert(s.name);
  }
  return names;
}

// The element names a description of kind k may carry after "desc_": the kind's name in lower
// case, its default sound, and the own sounds of its cells.
std::set<std::string> DescribedNamesOf(const ParsedTable& t, int16_t kind) {
  std::set<std::string> names{Lower(KindName(kind)), t.Info.KindSound[static_cast<size_t>(kind)]};
  for (const Cell& c : t.Cells) {
    if (c.kind != kind) continue;
    names.insert(c.soundName);
    names.insert(c.sourceName);
  }
  names.erase("");
  return names;
}

TEST(ShippedTables, BetweenThemEveryKindIsUsed) {
  const std::vector<Shipped> tables = ShippedTables();
  ASSERT_GE(tables.size(), 3u);
  std::set<int16_t> used;
  for (const Shipped& s : tables) {
    const std::set<int16_t> kinds = KindsUsed(s.table);
    used.insert(kinds.begin(), kinds.end());
  }
  for (int16_t k = 0; k < KindCount; ++k) {
    EXPECT_TRUE(used.count(k)) << "no shipped table has a " << KindName(k);
  }
}

TEST(ShippedTables, EachDescribesEveryKindItUses) {
  for (const Shipped& s : ShippedTables()) {
    const std::set<std::string> sounds = SoundNames(s.table);
    std::set<std::string> described;  // the element names of the table's descriptions
    for (const std::string& name : sounds) {
      if (name.rfind("desc_", 0) == 0) described.insert(name.substr(5));
    }
    for (int16_t k : KindsUsed(s.table)) {
      if (k == static_cast<int16_t>(CellKind::Empty)) continue;
      const std::set<std::string> names = DescribedNamesOf(s.table, k);
      const bool found = std::any_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return described.count(n) > 0; });
      EXPECT_TRUE(found) << s.name << ": no desc_ sound for its " << KindName(k)
                         << " (desc_ followed by " << *names.begin() << " or its cells' sound)";
    }
    // A description names a sound the menu plays after it, or a kind that has none.
    std::set<std::string> kindNames;
    for (int16_t k = 0; k < KindCount; ++k) kindNames.insert(Lower(KindName(k)));
    for (const std::string& element : described) {
      EXPECT_TRUE(sounds.count(element) || kindNames.count(element))
          << s.name << ": desc_" << element << " describes no sound of the table and no kind";
    }
  }
}

TEST(ShippedTables, EachHasALaunchDrainsAndTwoFlipperZonesWithTheirKeys) {
  for (const Shipped& s : ShippedTables()) {
    int starts = 0, drains = 0;
    std::set<int32_t> pairs;  // key pairs whose zones have both keys
    for (int x = 0; x < GridSize; ++x) {
      for (int y = 0; y < GridSize; ++y) {
        const Cell& c = At(s.table, x, y);
        if (c.kind == static_cast<int16_t>(CellKind::BallStart)) ++starts;
        if (c.kind == static_cast<int16_t>(CellKind::Drain)) ++drains;
        if (c.kind == static_cast<int16_t>(CellKind::FlipperZone) &&
            c.params[param::FlipperZone::KeyA] != 0 && c.params[param::FlipperZone::KeyB] != 0) {
          pairs.insert(c.params[param::FlipperZone::KeyPair]);
        }
      }
    }
    EXPECT_EQ(starts, 1) << s.name;
    EXPECT_GE(drains, 1) << s.name;
    EXPECT_GE(pairs.size(), 2u) << s.name << ": fewer than two flipper zones with both keys";
    EXPECT_TRUE(fs::exists(fs::path(ZEM_PROGRAM_DIR) / "tables" / ("title_" + s.name + ".wav")))
        << s.name << ": no spoken title";
  }
}

}  // namespace
}  // namespace zem
