#include "TableDump.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "tables/CellFields.h"

namespace zem {

namespace {

// Unicode of the 8-bit character set's codes 128..159; the rest map to themselves.
constexpr uint16_t HighCodes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t CodePoint(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b >= 0x80 && b < 0xA0 ? HighCodes[b - 0x80] : b;
}

// Milliseconds of a sound of that many bytes (16-bit mono, 22,050 Hz), rounded.
long long SoundMs(int32_t bytes) { return std::llround(static_cast<double>(bytes) * 1000.0 / 44100.0); }

std::string Number(float v) {
  char buf[32];
  if (!std::isfinite(v)) return "null";
  // The shortest form that reads back as the same float.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

// A cell's fields in file order, each as ` name=value` (text) or `, "name": value` (JSON); zero
// numbers and empty strings are left out. The text leaves out the kind (the line's heading names
// it) and gives each nonzero param as params(i); the JSON gives the whole params list.
void AppendCellFields(std::string& o, const Cell& c, bool json) {
  auto put = [&](std::string_view name, const std::string& value) {
    o += json ? ", " + JsonString(name) + ": " + value : " " + std::string(name) + "=" + value;
  };
  VisitCellFields(c, [&](std::string_view name, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::string>) {
      if (!field.empty()) put(name, JsonString(field));
    } else if constexpr (std::is_same_v<T, decltype(Cell::params)>) {
      if (json) {
        std::string list = "[";
        for (size_t i = 0; i < field.size(); ++i) {
          list += (i ? ", " : "") + std::to_string(field[i]);
        }
        put(name, list + "]");
      } else {
        for (size_t i = 0; i < field.size(); ++i) {
          if (field[i] == 0) continue;
          put(std::string(name) + "(" + std::to_string(i) + ")", std::to_string(field[i]));
        }
      }
    } else {
      if (field != 0 && (json || name != "kind")) put(name, std::to_string(field));
    }
  });
}

bool IsEmptyCell(const Cell& c) { return c == Cell{}; }

std::string Coord(uint8_t x, uint8_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Whether the serve heading is drawn at each serve: the last start has params(1) 8, whatever an
// earlier start fixed.
bool DrawnHeading(const ParsedTable& table, const DerivedGrid& d) {
  const Cell& start = table.Cells[static_cast<size_t>(d.Start->x + GridSize * d.Start->y)];
  return start.params[1] == 8 || !d.StartAngle;
}

}  // namespace

std::string Utf8Of(std::string_view text) {
  std::string out;
  for (char c : text) AppendUtf8(out, CodePoint(c));
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const uint32_t cp = CodePoint(c);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out + "\"";
}

std::string DumpTableText(const ParsedTable& table, const std::string& fileName) {
  const TableInfo& info = table.Info;
  std::string o;
  auto line = [&o](const std::string& s) { o += s + "\n"; };
  auto named = [&](const char* name, const std::string& value) {
    if (!value.empty()) line(std::string(name) + ": " + Utf8Of(value));
  };
  line("Table " + Utf8Of(fileName));
  line("title: " + Utf8Of(info.title.empty() ? fileName : info.title));
  named("tableCode", info.tableCode);
  line("BallsPerGame: " + std::to_string(info.BallsPerGame));
  line("FlipperFrequency: " + std::to_string(info.FlipperFrequency));
  named("IntroSoundName", info.IntroSoundName);
  named("GameOverSoundName", info.GameOverSoundName);
  named("ReadySoundName", info.ReadySoundName);
  named("ServeLoopSoundName", info.ServeLoopSoundName);
  named("LaunchSoundName", info.LaunchSoundName);
  named("BallSoundName", info.BallSoundName);
  line("physics: KickPower " + Number(info.KickPower) + ", FlipperStepDelay " +
       Number(info.FlipperStepDelay) + ", CurveStrength " + Number(info.CurveStrength) +
       ", Slope " + Number(info.Slope) + ", CurveBand " + std::to_string(info.CurveBand) +
       ", StepDelayBias " + Number(info.StepDelayBias) + ", Friction " + Number(info.Friction) +
       ", MaxStepDelay " + std::to_string(info.MaxStepDelay));
  for (int k = 1; k < KindCount; ++k) {
    if (info.KindPoints[k] != 0) {
      line("KindPoints " + std::string(KindName(static_cast<int16_t>(k))) + ": " +
           std::to_string(info.KindPoints[k]));
    }
  }
  for (int k = 0; k < KindSoundCount; ++k) {
    if (info.KindSound[k].empty() && info.KindSound2[k].empty()) continue;
    const std::string_view name = KindName(static_cast<int16_t>(k));
    line("KindSound " + (name.empty() ? std::to_string(k) : std::string(name)) + ": " +
         Utf8Of(info.KindSound[k]) + (info.KindSound2[k].empty() ? "" : " / " + Utf8Of(info.KindSound2[k])));
  }
  line("Sounds: " + std::to_string(info.Sounds.size()) + ", sample block " +
       std::to_string(info.SampleData.length) + " bytes");
  for (size_t i = 0; i < info.Sounds.size(); ++i) {
    const TableSound& s = info.Sounds[i];
    line("  " + std::to_string(i) + " " + (s.name.empty() ? "(no name)" : Utf8Of(s.name)) +
         ": offset " + std::to_string(s.offset) + ", length " + std::to_string(s.length) + " (" +
         std::to_string(SoundMs(s.length)) + " ms)");
  }
  for (int i = 0; i < WordCount; ++i) {
    const Word& w = info.Words[i];
    if (w == Word{}) continue;
    line("Word " + std::to_string(i) + ": " + Utf8Of(w.text) + " anyOrder " +
         std::to_string(w.anyOrder) + ", directOnly " + std::to_string(w.directOnly) +
         ", completeVar " + std::to_string(w.completeVar) + ", completeValue " +
         std::to_string(w.completeValue) + ", resetOnComplete " + std::to_string(w.resetOnComplete));
  }

  const DerivedGrid d = DeriveGrid(table.Cells);
  auto cells = [&](const char* name, const auto& list) {
    std::string s = std::string(name) + " (" + std::to_string(list.size() - 1) + "):";
    for (size_t i = 1; i < list.size(); ++i) s += " " + Coord(list[i].x, list[i].y);
    line(s);
  };
  cells("rules", d.Rules);
  cells("copiers", d.Copiers);
  cells("and-gates", d.AndGates);
  cells("sensors", d.Sensors);
  cells("key switches", d.KeySwitches);
  if (d.Start) {
    const Cell& start = table.Cells[static_cast<size_t>(d.Start->x + GridSize * d.Start->y)];
    line("start: " + Coord(d.Start->x, d.Start->y) + ", heading " +
         (DrawnHeading(table, d) ? "drawn at each serve from " + std::to_string(start.params[4]) +
                                       " to " + std::to_string(start.params[5])
                                 : std::to_string(*d.StartAngle)));
  }
  if (d.Lock) {
    line("lock: " + Coord(d.Lock->x, d.Lock->y) + ", LockReleaseVar " +
         std::to_string(d.LockReleaseVar) + ", LockReleaseValue " +
         std::to_string(d.LockReleaseValue) + ", LockCounterVar " + std::to_string(d.LockCounterVar));
  }
  for (int i = 0; i < KeyPairCount; ++i) {
    if (!d.KeyPairs[i]) continue;
    line("key pair " + std::to_string(i) + ": keys " + std::to_string(d.KeyPairs[i]->KeyA) + " and " +
         std::to_string(d.KeyPairs[i]->KeyB) + ", column " + std::to_string(d.KeyPairs[i]->Column));
  }
  std::string sources = "sound sources (" + std::to_string(d.Sources.size()) + "):";
  for (const auto& s : d.Sources) sources += " " + Coord(s.x, s.y) + " " + Utf8Of(s.soundName);
  line(sources);

  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const Cell& c = table.Cells[static_cast<size_t>(x + GridSize * y)];
      if (IsEmptyCell(c)) continue;
      const std::string_view kind = KindName(c.kind);
      std::string s = "cell " + Coord(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) + " " +
                      (kind.empty() ? "kind " + std::to_string(c.kind) : std::string(kind)) + ":";
      AppendCellFields(s, c, false);
      line(s);
    }
  }
  return o;
}

std::string DumpTableJson(const ParsedTable& table, const std::string& fileName) {
  const TableInfo& info = table.Info;
  std::string o = "{";
  bool first = true;
  auto key = [&](const char* name) {
    o += first ? "\n  " : ",\n  ";
    first = false;
    o += JsonString(name) + ": ";
  };
  auto str = [&](const char* name, const std::string& v) { key(name); o += JsonString(v); };
  auto num = [&](const char* name, int64_t v) { key(name); o += std::to_string(v); };
  auto real = [&](const char* name, float v) { key(name); o += Number(v); };
  auto strings = [&](const auto& list) {
    o += "[";
    for (size_t i = 0; i < list.size(); ++i) o += (i ? ", " : "") + JsonString(list[i]);
    o += "]";
  };

  str("fileName", fileName);
  str("title", info.title.empty() ? fileName : info.title);
  str("tableCode", info.tableCode);
  num("BallsPerGame", info.BallsPerGame);
  num("FlipperFrequency", info.FlipperFrequency);
  str("IntroSoundName", info.IntroSoundName);
  str("GameOverSoundName", info.GameOverSoundName);
  str("ReadySoundName", info.ReadySoundName);
  str("ServeLoopSoundName", info.ServeLoopSoundName);
  str("LaunchSoundName", info.LaunchSoundName);
  str("BallSoundName", info.BallSoundName);
  real("KickPower", info.KickPower);
  real("FlipperStepDelay", info.FlipperStepDelay);
  real("CurveStrength", info.CurveStrength);
  real("Slope", info.Slope);
  num("CurveBand", info.CurveBand);
  real("StepDelayBias", info.StepDelayBias);
  real("Friction", info.Friction);
  num("MaxStepDelay", info.MaxStepDelay);
  key("KindPoints");
  o += "[";
  for (int k = 0; k < KindCount; ++k) o += (k ? ", " : "") + std::to_string(info.KindPoints[k]);
  o += "]";
  key("KindSound");
  strings(info.KindSound);
  key("KindSound2");
  strings(info.KindSound2);
  num("SampleDataBytes", static_cast<int64_t>(info.SampleData.length));
  key("Sounds");
  o += "[";
  for (size_t i = 0; i < info.Sounds.size(); ++i) {
    const TableSound& s = info.Sounds[i];
    o += std::string(i ? ",\n    " : "\n    ") + "{\"name\": " + JsonString(s.name) +
         ", \"offset\": " + std::to_string(s.offset) + ", \"length\": " + std::to_string(s.length) +
         ", \"milliseconds\": " + std::to_string(SoundMs(s.length)) + "}";
  }
  o += info.Sounds.empty() ? "]" : "\n  ]";
  key("Words");
  o += "[";
  for (int i = 0; i < WordCount; ++i) {
    const Word& w = info.Words[i];
    o += std::string(i ? ",\n    " : "\n    ") + "{\"text\": " + JsonString(w.text) +
         ", \"anyOrder\": " + std::to_string(w.anyOrder) + ", \"directOnly\": " +
         std::to_string(w.directOnly) + ", \"completeVar\": " + std::to_string(w.completeVar) +
         ", \"completeValue\": " + std::to_string(w.completeValue) + ", \"resetOnComplete\": " +
         std::to_string(w.resetOnComplete) + "}";
  }
  o += "\n  ]";

  const DerivedGrid d = DeriveGrid(table.Cells);
  auto cellList = [&](const char* name, const auto& list) {
    key(name);
    o += "[";
    for (size_t i = 1; i < list.size(); ++i) {
      o += std::string(i > 1 ? ", " : "") + "{\"x\": " + std::to_string(list[i].x) +
           ", \"y\": " + std::to_string(list[i].y) + "}";
    }
    o += "]";
  };
  cellList("Rules", d.Rules);
  cellList("Copiers", d.Copiers);
  cellList("AndGates", d.AndGates);
  cellList("Sensors", d.Sensors);
  cellList("KeySwitches", d.KeySwitches);
  key("start");
  if (d.Start) {
    o += "{\"StartX\": " + std::to_string(d.Start->x) + ", \"StartY\": " + std::to_string(d.Start->y) +
         ", \"StartAngle\": " + (DrawnHeading(table, d) ? "null" : std::to_string(*d.StartAngle)) +
         "}";
  } else {
    o += "null";
  }
  key("lock");
  if (d.Lock) {
    o += "{\"x\": " + std::to_string(d.Lock->x) + ", \"y\": " + std::to_string(d.Lock->y) +
         ", \"LockReleaseVar\": " + std::to_string(d.LockReleaseVar) + ", \"LockReleaseValue\": " +
         std::to_string(d.LockReleaseValue) + ", \"LockCounterVar\": " +
         std::to_string(d.LockCounterVar) + "}";
  } else {
    o += "null";
  }
  key("KeyPairs");
  o += "[";
  bool firstPair = true;
  for (int i = 0; i < KeyPairCount; ++i) {
    if (!d.KeyPairs[i]) continue;
    o += std::string(firstPair ? "" : ", ") + "{\"index\": " + std::to_string(i) + ", \"KeyA\": " +
         std::to_string(d.KeyPairs[i]->KeyA) + ", \"KeyB\": " + std::to_string(d.KeyPairs[i]->KeyB) +
         ", \"Column\": " + std::to_string(d.KeyPairs[i]->Column) + "}";
    firstPair = false;
  }
  o += "]";
  key("SoundSources");
  o += "[";
  for (size_t i = 0; i < d.Sources.size(); ++i) {
    o += std::string(i ? ", " : "") + "{\"X\": " + std::to_string(d.Sources[i].x) + ", \"Y\": " +
         std::to_string(d.Sources[i].y) + ", \"Name\": " + JsonString(d.Sources[i].soundName) + "}";
  }
  o += "]";

  key("cells");
  o += "[";
  bool firstCell = true;
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const Cell& c = table.Cells[static_cast<size_t>(x + GridSize * y)];
      if (IsEmptyCell(c)) continue;
      o += std::string(firstCell ? "\n    " : ",\n    ") + "{\"x\": " + std::to_string(x) +
           ", \"y\": " + std::to_string(y) + ", \"kindName\": " + JsonString(KindName(c.kind));
      firstCell = false;
      AppendCellFields(o, c, true);
      o += "}";
    }
  }
  o += firstCell ? "]" : "\n  ]";
  o += "\n}\n";
  return o;
}

}  // namespace zem
