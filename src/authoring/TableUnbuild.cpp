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
#include "tables/Charset.h"
#include "authoring/SoundConvert.h"
#include "authoring/TableSource.h"
#include "tables/TableWriter.h"

namespace zem {

namespace {

constexpr const char* SampleBlockFile = "sample-block.raw";

// A table string as a TOML basic string.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto b = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(b));
      out += buf;
    } else {
      out += Utf8Of(std::string_view(&ch, 1));
    }
  }
  return out + "\"";
}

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

}  // namespace

UnbuiltTable UnbuildTable(const ParsedTable& table, const std::string& fileName) {
  const TableInfo& info = table.Info;
  UnbuiltTable out;
  std::string& o = out.source;
  o += "# " + Utf8Of(fileName) + " as a table source (zem-table unbuild).\n";
  o += "title = " + Quote(info.title) + "\n";
  if (!info.tableCode.empty()) o += "tableCode = " + Quote(info.tableCode) + "\n";
  o += "BallsPerGame = " + std::to_string(info.BallsPerGame) + "\n";
  o += "FlipperFrequency = " + std::to_string(info.FlipperFrequency) + "\n";
  const std::pair<const char*, const std::string*> events[] = {
      {"IntroSoundName", &info.IntroSoundName},         {"GameOverSoundName", &info.GameOverSoundName},
      {"ReadySoundName", &info.ReadySoundName},         {"ServeLoopSoundName", &info.ServeLoopSoundName},
      {"LaunchSoundName", &info.LaunchSoundName},       {"BallSoundName", &info.BallSoundName}};
  for (const auto& [name, value] : events) {
    if (!value->empty()) o += std::string(name) + " = " + Quote(*value) + "\n";
  }
  o += "KickPower = " + Real(info.KickPower) + "\n";
  o += "FlipperStepDelay = " + Real(info.FlipperStepDelay) + "\n";
  o += "CurveStrength = " + Real(info.CurveStrength) + "\n";
  o += "Slope = " + Real(info.Slope) + "\n";
  o += "CurveBand = " + std::to_string(info.CurveBand) + "\n";
  o += "StepDelayBias = " + Real(info.StepDelayBias) + "\n";
  o += "Friction = " + Real(info.Friction) + "\n";
  o += "MaxStepDelay = " + std::to_string(info.MaxStepDelay) + "\n";

  // Names used without a sound of that name.
  std::set<std::string> defined;
  for (const TableSound& s : info.Sounds) {
    if (!s.name.empty()) defined.insert(s.name);
  }
  std::set<std::string> missing;
  // A cell's own sound is found by its whole name, the others by their key (as the builder checks).
  auto use = [&](const std::string& name, bool exact = false) {
    if (!name.empty() && !defined.count(name) && (exact || !defined.count(TableSoundKey(name)))) missing.insert(name);
  };
  for (const auto& e : events) use(*e.second);
  for (int k = 0; k < KindSoundCount; ++k) {
    use(info.KindSound[k]);
    use(info.KindSound2[k]);
  }
  for (const Cell& c : table.Cells) {
    use(c.soundName, true);
    use(c.altSoundName);
  }
  if (!missing.empty()) {
    o += "missingSounds = [";
    bool first = true;
    for (const std::string& m : missing) o += (first ? "" : ", ") + Quote(m), first = false;
    o += "]\n";
  }
  const bool layout = info.Sounds.empty() || BuilderLayout(info);
  if (!layout) {
    o += "sampleBlock = " + Quote(SampleBlockFile) + "\n";
    const SampleBytes& b = info.SampleData;
    const uint8_t* data = b.owner ? b.owner->data() + b.offset : nullptr;
    out.files.emplace_back(SampleBlockFile, data ? std::vector<uint8_t>(data, data + b.length) : std::vector<uint8_t>{});
  }

  // The legend: each kind's character stands for the kind's most frequent cell record, a pool
  // character for every other record met more than once; the remaining cells are drawn with their
  // kind's character and given by position with what differs.
  static constexpr std::string_view KindChars = ".#KOvCLGUASaFT@RPMNDXWkwH";
  const std::string_view pool = "bcdefghijlmnopqrstuxyzBEIJQVYZ0123456789!$%&()*+,-/:;<=>?[]^_`{|}~";
  size_t poolAt = 0;
  auto recordKey = [](const Cell& c) {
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
  };
  std::vector<std::string> keys(CellCount);
  std::map<std::string, int> count;
  std::map<std::string, size_t> firstAt;
  std::vector<int16_t> kinds;  // in scan order
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const size_t i = static_cast<size_t>(x + GridSize * y);
      const Cell& c = table.Cells[i];
      if (c == Cell{}) continue;
      keys[i] = recordKey(c);
      if (count[keys[i]]++ == 0) firstAt[keys[i]] = i;
      if (c.kind != 0 && std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end()) kinds.push_back(c.kind);
    }
  }
  std::map<char, Cell> legend;
  std::map<std::string, char> recordChar;
  std::map<int16_t, char> kindChar;
  for (int16_t kind : kinds) {
    std::string best;
    for (const auto& [key, n] : count) {
      const Cell& c = table.Cells[firstAt[key]];
      if (c.kind != kind) continue;
      if (best.empty() || n > count[best] || (n == count[best] && firstAt[key] < firstAt[best])) best = key;
    }
    char ch = 0;
    if (kind > 0 && kind < KindCount) {
      ch = KindChars[static_cast<size_t>(kind)];
    } else if (poolAt < pool.size()) {
      ch = pool[poolAt++];
    }
    if (ch == 0) continue;
    kindChar[kind] = ch;
    recordChar[best] = ch;
    legend[ch] = table.Cells[firstAt[best]];
  }
  for (size_t i = 0; i < CellCount; ++i) {
    if (keys[i].empty() || recordChar.count(keys[i]) || count[keys[i]] < 2 || poolAt >= pool.size()) continue;
    const char ch = pool[poolAt++];
    recordChar[keys[i]] = ch;
    legend[ch] = table.Cells[i];
  }

  std::string cells;
  std::set<char> drawn;
  std::vector<std::string> rows(GridSize, std::string(GridSize, '.'));
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const size_t i = static_cast<size_t>(x + GridSize * y);
      const Cell& c = table.Cells[i];
      char ch = '.';
      if (!keys[i].empty() && recordChar.count(keys[i])) {
        ch = recordChar[keys[i]];
      } else if (kindChar.count(c.kind)) {
        ch = kindChar[c.kind];
      }
      rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = ch;
      if (ch != '.') drawn.insert(ch);
      const Cell base = ch == '.' ? Cell{} : legend[ch];
      if (c != base) {
        cells += "\n[[cell]]\nat = [" + std::to_string(x) + ", " + std::to_string(y) + "]\n" + CellLines(c, base);
      }
    }
  }
  std::vector<char> order;
  for (int16_t kind : kinds) {
    if (kindChar.count(kind)) order.push_back(kindChar[kind]);
  }
  for (const auto& [ch, cell] : legend) {
    if (std::find(order.begin(), order.end(), ch) == order.end() && drawn.count(ch)) order.push_back(ch);
  }
  o += "\n# The grid: x across, y down; each character is a cell, as the legend says.\ngrid = '''\n";
  for (const std::string& row : rows) o += row + "\n";
  o += "'''\n";

  for (int k = 0; k < KindSoundCount; ++k) {
    const bool points = k >= 1 && k < KindCount && info.KindPoints[k] != 0;
    if (!points && info.KindSound[k].empty() && info.KindSound2[k].empty()) continue;
    o += "\n[kinds." + (k < KindCount ? std::string(KindName(static_cast<int16_t>(k))) : std::to_string(k)) + "]\n";
    if (points) o += "points = " + std::to_string(info.KindPoints[k]) + "\n";
    if (!info.KindSound[k].empty()) o += "sound = " + Quote(info.KindSound[k]) + "\n";
    if (!info.KindSound2[k].empty()) o += "sound2 = " + Quote(info.KindSound2[k]) + "\n";
  }
  for (int w = 0; w < WordCount; ++w) {
    const Word& word = info.Words[w];
    if (word == Word{}) continue;
    o += "\n[[words]]\nindex = " + std::to_string(w) + "\n";
    if (!word.text.empty()) o += "text = " + Quote(word.text) + "\n";
    if (word.anyOrder) o += "anyOrder = " + std::to_string(word.anyOrder) + "\n";
    if (word.directOnly) o += "directOnly = " + std::to_string(word.directOnly) + "\n";
    if (word.completeVar >= VariableCount) {
      o += "raw = { completeVar = " + std::to_string(word.completeVar) + " }\n";
    } else if (word.completeVar) {
      o += "completeVar = " + std::to_string(word.completeVar) + "\n";
    }
    if (word.completeValue) o += "completeValue = " + std::to_string(word.completeValue) + "\n";
    if (word.resetOnComplete) o += "resetOnComplete = " + std::to_string(word.resetOnComplete) + "\n";
  }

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

  if (!order.empty()) o += "\n[legend]\n";
  for (char ch : order) {
    std::string lines = CellLines(legend[ch], Cell{});
    std::string inline_;
    size_t at = 0;
    while (at < lines.size()) {
      const size_t nl = lines.find('\n', at);
      inline_ += (inline_.empty() ? "" : ", ") + lines.substr(at, nl - at);
      at = nl + 1;
    }
    o += std::string(ch == '"' || ch == '\\' ? "\"\\" : "\"") + ch + "\" = { " + inline_ + " }\n";
  }
  o += cells;

  const TableReserved& r = info.Reserved;
  std::string res;
  if (r.header) res += "header = " + std::to_string(r.header) + "\n";
  if (info.Sounds.empty() && info.SampleUpper) res += "sampleUpper = " + std::to_string(info.SampleUpper) + "\n";
  if (r.afterSounds) res += "afterSounds = " + std::to_string(r.afterSounds) + "\n";
  if (r.afterFlipperFrequency) res += "afterFlipperFrequency = " + std::to_string(r.afterFlipperFrequency) + "\n";
  if (!r.afterFlipperText.empty()) res += "afterFlipperText = " + Quote(r.afterFlipperText) + "\n";
  if (r.afterTitle != std::array<std::string, 4>{}) {
    res += "afterTitle = [" + Quote(r.afterTitle[0]) + ", " + Quote(r.afterTitle[1]) + ", " + Quote(r.afterTitle[2]) +
           ", " + Quote(r.afterTitle[3]) + "]\n";
  }
  if (r.beforeWords) res += "beforeWords = " + std::to_string(r.beforeWords) + "\n";
  if (r.beforeWordsA) res += "beforeWordsA = " + std::to_string(r.beforeWordsA) + "\n";
  if (r.beforeWordsB) res += "beforeWordsB = " + std::to_string(r.beforeWordsB) + "\n";
  if (!r.beforeWordsText.empty()) res += "beforeWordsText = " + Quote(r.beforeWordsText) + "\n";
  for (size_t g = 0; g < r.block.size(); ++g) {
    if (r.block[g] == TableReserved::Group{}) continue;
    res += "block = [\n";
    for (size_t h = g; h < r.block.size(); ++h) {
      if (r.block[h] == TableReserved::Group{}) continue;
      std::string values, shorts;
      for (int32_t v : r.block[h].values) values += (values.empty() ? "" : ", ") + std::to_string(v);
      for (int16_t v : r.block[h].shorts) shorts += (shorts.empty() ? "" : ", ") + std::to_string(v);
      res += "  { group = " + std::to_string(h) + ", values = [" + values + "], shorts = [" + shorts + "] },\n";
    }
    res += "]\n";
    break;
  }
  if (!res.empty()) o += "\n# Fields of the file that the game does not read, kept as they were.\n[reserved]\n" + res;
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
