#include "authoring/TableUnbuild.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <type_traits>

#include "tables/CellFields.h"
#include "tables/HeaderFields.h"
#include "tables/Charset.h"
#include "authoring/SoundConvert.h"
#include "authoring/TableSource.h"
#include "tables/TableWriter.h"

namespace zem {

namespace {

constexpr const char* SampleBlockFile = "sample-block.raw";

// A table string as a TOML basic string.
std::string Quote(std::string_view s) { return QuotedUtf8Of(s, HexDigits::Capital); }

std::string Real(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

bool InRange(int64_t v, ParamType t) {
  switch (t) {
    case ParamType::Number: return true;
    case ParamType::Variable: return v >= 0 && v < VariableCount;
    case ParamType::Coord: return v >= 0 && v < GridSize;
    case ParamType::KeyPair: return v >= 0 && v < KeyPairCount;
    case ParamType::Key: return v >= 0 && v <= 255;
    case ParamType::Direction: return v >= 0 && v <= 7;
    case ParamType::StartHeading: return v >= -1 && v <= 14;
    case ParamType::Word: return v >= 0 && v < WordCount;
    case ParamType::Letter: return v >= 0 && v < LetterCount;
  }
  return false;
}

std::string ParamText(int32_t v, ParamType t) {
  switch (t) {
    case ParamType::Key:
      if (std::string name = KeyNameOf(v); !name.empty()) return Quote(name);
      break;
    case ParamType::Direction:
    case ParamType::StartHeading:
      if (v >= 0 && v <= 7) return Quote(DirectionNames[v]);
      if (v == 8 && t == ParamType::StartHeading) return Quote("drawn");
      break;
    case ParamType::Letter:
      if (v >= 0 && v <= 25) return Quote(std::string(1, static_cast<char>('A' + v)));
      break;
    default: break;
  }
  return std::to_string(v);
}

bool IsVariableField(std::string_view name) {
  for (std::string_view f : {"wallVar", "hitFlagVar", "disableVar", "enableVar", "hitCountVar",
                             "autoFlagVar", "autoCountVar"}) {
    if (f == name) return true;
  }
  return false;
}

std::string KindText(int16_t kind) {
  const std::string_view name = KindName(kind);
  return name.empty() ? std::to_string(kind) : Quote(name);
}

// The lines that turn base into c: the kind when it differs, then every field that differs, the
// named parameters, the others by index and the values outside their ranges as raw.
std::string CellLines(const Cell& c, const Cell& base) {
  std::string o, raw;
  if (c.kind != base.kind) o += "kind = " + KindText(c.kind) + "\n";
  std::array<bool, ParamCount> named{};
  VisitCellFields(c, [&](std::string_view name, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if (name == "kind") return;
    const Cell* b = &base;
    bool differs = false;
    const T* baseField = nullptr;
    VisitCellFields(*b, [&](std::string_view n2, const auto& f2) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f2)>, T>) {
        if (n2 == name) baseField = &f2;
      }
    });
    differs = baseField == nullptr || !(*baseField == field);
    if (!differs) return;
    if constexpr (std::is_same_v<T, std::string>) {
      o += std::string(name) + " = " + Quote(field) + "\n";
    } else if constexpr (std::is_same_v<T, decltype(Cell::params)>) {
      std::string byIndex;
      for (const ParamName& p : ParamNamesOf(c.kind)) {
        const int32_t v = field[static_cast<size_t>(p.index)];
        if (v == (*baseField)[static_cast<size_t>(p.index)]) {
          named[static_cast<size_t>(p.index)] = true;
          continue;
        }
        if (!InRange(v, p.type)) continue;
        o += std::string(p.name) + " = " + ParamText(v, p.type) + "\n";
        named[static_cast<size_t>(p.index)] = true;
      }
      for (size_t i = 0; i < field.size(); ++i) {
        if (named[i] || field[i] == (*baseField)[i]) continue;
        byIndex += (byIndex.empty() ? "" : ", ") + std::to_string(i) + " = " + std::to_string(field[i]);
      }
      if (!byIndex.empty()) o += "params = { " + byIndex + " }\n";
    } else {
      const int64_t v = field;
      if (IsVariableField(name) && (v < 0 || v >= VariableCount)) {
        raw += (raw.empty() ? "" : ", ") + std::string(name) + " = " + std::to_string(v);
      } else {
        o += std::string(name) + " = " + std::to_string(v) + "\n";
      }
    }
  });
  if (!raw.empty()) o += "raw = { " + raw + " }\n";
  return o;
}

// A file name for a sound: its name with every character but letters, digits, "-" and "_" as "_".
std::string SoundFileName(const std::string& name, std::set<std::string>& taken) {
  std::string base;
  for (char ch : name) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                       ch == '-' || ch == '_';
    base += plain ? ch : '_';
  }
  if (base.empty()) base = "sound";
  std::string file = base + ".wav";
  for (int n = 2; !taken.insert(file).second; ++n) file = base + "-" + std::to_string(n) + ".wav";
  return file;
}

bool HasFile(const TableSound& s) { return !s.name.empty() && s.length >= 2 && s.length % 2 == 0; }

// Whether the builder would lay the block out as the file has it: each sound's bytes right after
// the previous one's, in entry order, and nothing else.
bool BuilderLayout(const TableInfo& info) {
  int64_t running = 0;
  for (const TableSound& s : info.Sounds) {
    if (s.offset != running) return false;
    if (HasFile(s)) {
      running += s.length;
    } else if (s.length != 0) {
      return false;
    }
  }
  const SampleBytes& b = info.SampleData;
  if (static_cast<int64_t>(b.length) == running) return true;
  return running == 0 && b.length == 1 && b.owner && (*b.owner)[b.offset] == 0;
}

// The top-level settings: the title first, then the header's other settings and its physics in
// file order, a string only when it is not empty.
std::string SettingLines(const TableInfo& info) {
  std::string o = "title = " + Quote(info.title) + "\n";
  VisitHeaderFields(info, [&o](const HeaderField& f, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if (!f.IsTopLevel() || f.name == "title") return;
    const std::string key = std::string(f.name) + " = ";
    if constexpr (std::is_same_v<T, std::string>) {
      if (!field.empty()) o += key + Quote(field) + "\n";
    } else if constexpr (std::is_same_v<T, float>) {
      o += key + Real(field) + "\n";
    } else if constexpr (std::is_arithmetic_v<T>) {
      o += key + std::to_string(field) + "\n";
    }
  });
  return o;
}

// The names used without a sound of that name (missingSounds), or "". A cell's own sound is
// found by its whole name, the others by their key (as the builder checks).
std::string MissingSoundsLine(const ParsedTable& table) {
  const TableInfo& info = table.Info;
  std::set<std::string> defined;
  for (const TableSound& s : info.Sounds) {
    if (!s.name.empty()) defined.insert(s.name);
  }
  std::set<std::string> missing;
  auto use = [&](const std::string& name, bool exact = false) {
    if (!name.empty() && !defined.count(name) && (exact || !defined.count(TableSoundKey(name)))) missing.insert(name);
  };
  VisitHeaderFields(info, [&](const HeaderField& f, const auto& field) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::string>) {
      if (f.part == HeaderPart::SoundName) use(field);
    }
  });
  for (int k = 0; k < KindSoundCount; ++k) {
    use(info.KindSound[k]);
    use(info.KindSound2[k]);
  }
  for (const Cell& c : table.Cells) {
    use(c.soundName, true);
    use(c.altSoundName);
  }
  if (missing.empty()) return "";
  std::string o = "missingSounds = [";
  bool first = true;
  for (const std::string& m : missing) o += (first ? "" : ", ") + Quote(m), first = false;
  return o + "]\n";
}

// A cell record as a string: equal records, equal keys.
std::string RecordKey(const Cell& c) {
  std::string key;
  VisitCellFields(c, [&](std::string_view, const auto& f) {
    using T = std::remove_cvref_t<decltype(f)>;
    if constexpr (std::is_same_v<T, std::string>) {
      key += std::to_string(f.size()) + ":" + f;
    } else if constexpr (std::is_same_v<T, decltype(Cell::params)>) {
      for (int32_t v : f) key += std::to_string(v) + ",";
    } else {
      key += std::to_string(f) + ",";
    }
  });
  return key;
}

// The legend: each kind's character stands for the kind's most frequent cell record, a pool
// character for every other record met more than once.
struct Legend {
  std::vector<std::string> keys;           // each cell's record key, "" for an empty cell
  std::vector<int16_t> kinds;              // the kinds met, in scan order
  std::map<char, Cell> records;            // the record each character stands for
  std::map<std::string, char> recordChar;  // the character of a record key
  std::map<int16_t, char> kindChar;        // the character of a kind
};

Legend ChooseLegend(const Grid& cells) {
  static constexpr std::string_view KindChars = ".#KOvCLGUASaFT@RPMNDXWkwH";
  const std::string_view pool = "bcdefghijlmnopqrstuxyzBEIJQVYZ0123456789!$%&()*+,-/:;<=>?[]^_`{|}~";
  size_t poolAt = 0;
  Legend legend;
  legend.keys.resize(CellCount);
  std::map<std::string, int> count;
  std::map<std::string, size_t> firstAt;
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const size_t i = static_cast<size_t>(x + GridSize * y);
      const Cell& c = cells[i];
      if (c == Cell{}) continue;
      const std::string& key = legend.keys[i] = RecordKey(c);
      if (count[key]++ == 0) firstAt[key] = i;
      auto& kinds = legend.kinds;
      if (c.kind != 0 && std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end()) kinds.push_back(c.kind);
    }
  }
  for (int16_t kind : legend.kinds) {
    std::string best;
    for (const auto& [key, n] : count) {
      if (cells[firstAt[key]].kind != kind) continue;
      if (best.empty() || n > count[best] || (n == count[best] && firstAt[key] < firstAt[best])) best = key;
    }
    char ch = 0;
    if (kind > 0 && kind < KindCount) {
      ch = KindChars[static_cast<size_t>(kind)];
    } else if (poolAt < pool.size()) {
      ch = pool[poolAt++];
    }
    if (ch == 0) continue;
    legend.kindChar[kind] = ch;
    legend.recordChar[best] = ch;
    legend.records[ch] = cells[firstAt[best]];
  }
  for (size_t i = 0; i < CellCount; ++i) {
    const std::string& key = legend.keys[i];
    if (key.empty() || legend.recordChar.count(key) || count[key] < 2 || poolAt >= pool.size()) continue;
    const char ch = pool[poolAt++];
    legend.recordChar[key] = ch;
    legend.records[ch] = cells[i];
  }
  return legend;
}

// The grid drawn with the legend's characters, and the cells given by position ([[cell]]) with
// what differs from the record of their character.
struct Drawing {
  std::vector<std::string> rows;
  std::string positioned;
  std::set<char> drawn;
};

Drawing DrawGrid(const Grid& cells, const Legend& legend) {
  Drawing d;
  d.rows.assign(GridSize, std::string(GridSize, '.'));
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const size_t i = static_cast<size_t>(x + GridSize * y);
      const Cell& c = cells[i];
      char ch = '.';
      if (!legend.keys[i].empty() && legend.recordChar.count(legend.keys[i])) {
        ch = legend.recordChar.at(legend.keys[i]);
      } else if (legend.kindChar.count(c.kind)) {
        ch = legend.kindChar.at(c.kind);
      }
      d.rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = ch;
      if (ch != '.') d.drawn.insert(ch);
      const Cell base = ch == '.' ? Cell{} : legend.records.at(ch);
      if (c != base) {
        d.positioned += "\n[[cell]]\nat = [" + std::to_string(x) + ", " + std::to_string(y) + "]\n" + CellLines(c, base);
      }
    }
  }
  return d;
}

std::string GridSection(const Drawing& d) {
  std::string o = "\n# The grid: x across, y down; each character is a cell, as the legend says.\ngrid = '''\n";
  for (const std::string& row : d.rows) o += row + "\n";
  return o + "'''\n";
}

// [legend]: the kinds' characters in scan order, then the pool's that are drawn, each as an inline
// table of what its record sets.
std::string LegendSection(const Legend& legend, const Drawing& d) {
  std::vector<char> order;
  for (int16_t kind : legend.kinds) {
    if (legend.kindChar.count(kind)) order.push_back(legend.kindChar.at(kind));
  }
  for (const auto& [ch, cell] : legend.records) {
    if (std::find(order.begin(), order.end(), ch) == order.end() && d.drawn.count(ch)) order.push_back(ch);
  }
  if (order.empty()) return "";
  std::string o = "\n[legend]\n";
  for (char ch : order) {
    std::string lines = CellLines(legend.records.at(ch), Cell{});
    std::string inline_;
    size_t at = 0;
    while (at < lines.size()) {
      const size_t nl = lines.find('\n', at);
      inline_ += (inline_.empty() ? "" : ", ") + lines.substr(at, nl - at);
      at = nl + 1;
    }
    o += std::string(ch == '"' || ch == '\\' ? "\"\\" : "\"") + ch + "\" = { " + inline_ + " }\n";
  }
  return o;
}

// [kinds.Name]: the points and sounds of every kind that has any.
std::string KindSections(const TableInfo& info) {
  std::string o;
  for (int k = 0; k < KindSoundCount; ++k) {
    const bool points = k >= 1 && k < KindCount && info.KindPoints[k] != 0;
    if (!points && info.KindSound[k].empty() && info.KindSound2[k].empty()) continue;
    o += "\n[kinds." + (k < KindCount ? std::string(KindName(static_cast<int16_t>(k))) : std::to_string(k)) + "]\n";
    if (points) o += "points = " + std::to_string(info.KindPoints[k]) + "\n";
    if (!info.KindSound[k].empty()) o += "sound = " + Quote(info.KindSound[k]) + "\n";
    if (!info.KindSound2[k].empty()) o += "sound2 = " + Quote(info.KindSound2[k]) + "\n";
  }
  return o;
}

// [[words]]: every word that is not all zero, by index, with its fields that are not; a variable
// index outside 0..64 as raw.
std::string WordSections(const TableInfo& info) {
  std::string o;
  for (int w = 0; w < WordCount; ++w) {
    const Word& word = info.Words[w];
    if (word == Word{}) continue;
    o += "\n[[words]]\nindex = " + std::to_string(w) + "\n";
    VisitWordFields(word, [&o](const HeaderField& f, const auto& field) {
      const std::string name(f.name);
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::string>) {
        if (!field.empty()) o += name + " = " + Quote(field) + "\n";
      } else if (name == "completeVar" && field >= VariableCount) {
        o += "raw = { completeVar = " + std::to_string(field) + " }\n";
      } else if (field) {
        o += name + " = " + std::to_string(field) + "\n";
      }
    });
  }
  return o;
}

// [[sounds]]: every entry, its samples as a WAV file; its place in the sample block only when the
// builder would not lay the block out as the file has it.
std::string SoundSections(const TableInfo& info, bool layout, UnbuiltTable& out) {
  std::string o;
  std::set<std::string> taken;
  for (const TableSound& s : info.Sounds) {
    o += "\n[[sounds]]\nname = " + Quote(s.name) + "\n";
    if (HasFile(s)) {
      const std::string file = SoundFileName(s.name, taken);
      o += "file = " + Quote(file) + "\n";
      const uint8_t* data = info.SampleData.owner->data() + info.SampleData.offset + s.offset;
      out.files.emplace_back(file, WavOfTableSamples(std::span<const uint8_t>(data, static_cast<size_t>(s.length))));
      if (!layout) o += "offset = " + std::to_string(s.offset) + "\n";
    } else if (!layout) {
      o += "offset = " + std::to_string(s.offset) + "\nlength = " + std::to_string(s.length) + "\n";
    }
    if (s.reserved1 || s.reserved2) {
      o += "reserved = [" + std::to_string(s.reserved1) + ", " + std::to_string(s.reserved2) + "]\n";
    }
  }
  return o;
}

// [reserved]: the reserved fields that are not zero or empty, in file order with the block last,
// and the sample block's upper bound of a table without sounds.
std::string ReservedSection(const TableInfo& info) {
  std::string res;
  VisitHeaderFields(info, [&](const HeaderField& f, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    const std::string key = std::string(f.name) + " = ";
    if constexpr (std::is_same_v<T, std::string>) {
      if (f.part == HeaderPart::Reserved && !field.empty()) res += key + Quote(field) + "\n";
    } else if constexpr (std::is_arithmetic_v<T>) {
      const bool kept = f.part == HeaderPart::Reserved || (f.name == "sampleUpper" && info.Sounds.empty());
      if (kept && field) res += key + std::to_string(field) + "\n";
    } else if constexpr (std::is_same_v<T, std::array<std::string, 4>>) {
      if (field == T{}) return;
      res += key + "[";
      for (size_t i = 0; i < field.size(); ++i) res += (i ? ", " : "") + Quote(field[i]);
      res += "]\n";
    }
  });
  std::string block;
  for (size_t g = 0; g < info.Reserved.block.size(); ++g) {
    const TableReserved::Group& group = info.Reserved.block[g];
    if (group == TableReserved::Group{}) continue;
    std::string values, shorts;
    for (int32_t v : group.values) values += (values.empty() ? "" : ", ") + std::to_string(v);
    for (int16_t v : group.shorts) shorts += (shorts.empty() ? "" : ", ") + std::to_string(v);
    block += "  { group = " + std::to_string(g) + ", values = [" + values + "], shorts = [" + shorts + "] },\n";
  }
  if (!block.empty()) res += "block = [\n" + block + "]\n";
  if (res.empty()) return "";
  return "\n# Fields of the file that the game does not read, kept as they were.\n[reserved]\n" + res;
}

}  // namespace

UnbuiltTable UnbuildTable(const ParsedTable& table, const std::string& fileName) {
  const TableInfo& info = table.Info;
  UnbuiltTable out;
  std::string& o = out.source;
  o += "# " + Utf8Of(fileName) + " as a table source (zem-table unbuild).\n";
  o += SettingLines(info);
  o += MissingSoundsLine(table);
  const bool layout = info.Sounds.empty() || BuilderLayout(info);
  if (!layout) {
    o += "sampleBlock = " + Quote(SampleBlockFile) + "\n";
    const SampleBytes& b = info.SampleData;
    const uint8_t* data = b.owner ? b.owner->data() + b.offset : nullptr;
    out.files.emplace_back(SampleBlockFile, data ? std::vector<uint8_t>(data, data + b.length) : std::vector<uint8_t>{});
  }
  // The legend holds the cells' most frequent records; the other cells are drawn with their
  // kind's character and given by position with what differs.
  const Legend legend = ChooseLegend(table.Cells);
  const Drawing drawing = DrawGrid(table.Cells, legend);
  o += GridSection(drawing);
  o += KindSections(info);
  o += WordSections(info);
  o += SoundSections(info, layout, out);
  o += LegendSection(legend, drawing);
  o += drawing.positioned;
  o += ReservedSection(info);
  return out;
}

bool WriteUnbuiltTable(const UnbuiltTable& table, const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = folder.string() + ": cannot make the folder: " + ec.message();
    return false;
  }
  const std::filesystem::path source = folder / UnbuiltSourceName;
  if (std::filesystem::exists(source, ec)) {
    error = source.string() + " already exists; unbuild into an empty folder";
    return false;
  }
  auto write = [&](const std::filesystem::path& path, const void* data, size_t n) {
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    if (!WriteFileAtomically(path, bytes)) {
      error = path.string() + ": cannot write the file";
      return false;
    }
    return true;
  };
  for (const auto& [name, bytes] : table.files) {
    if (!write(folder / name, bytes.data(), bytes.size())) return false;
  }
  return write(source, table.source.data(), table.source.size());
}

}  // namespace zem
