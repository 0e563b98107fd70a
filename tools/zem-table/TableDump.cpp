/*
 * Writes a parsed table out twice over, as lines of text and as one JSON document, from the same
 * model and without changing it. Both forms take the header first, then lists that DeriveGrid
 * works out afresh from the cells, then the non-empty cells column by column. The field visitors
 * hand each field over in its own type, and the lambdas choose the output by that type at compile
 * time. The text leaves out most zero and empty values, while the JSON keeps whole arrays where a
 * position carries meaning. Table strings are in an 8-bit character set, so they are converted to
 * UTF-8 on the way out.
 */
#include "TableDump.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "tables/CellFields.h"
#include "tables/Charset.h"
#include "tables/ElementParams.h"
#include "tables/HeaderFields.h"
#include "tables/Table.h"

namespace zem {

namespace {

// Milliseconds of a sound of that many bytes (16-bit mono, 22,050 Hz), rounded.
long long SoundMs(int32_t bytes) { return std::llround(static_cast<double>(bytes) * 1000.0 / 44100.0); }

// Tries 6 to 9 significant digits and keeps the first form that strtof turns back into v. Nine
// digits are enough for any finite 32-bit float, so the loop cannot end without a match. For
// 16777216, six digits give 1.67772e+07 and seven give 1.677722e+07, which read back as other
// floats; eight give 16777216 and stop the loop.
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
  // The lambda is instantiated once per field type. The branches must be if constexpr, because
  // std::to_string does not accept a string or the params list and a plain if would not compile.
  VisitCellFields(c, [&](std::string_view name, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::string>) {
      // Strings are quoted even in the text, so a name with a space in it still reads as one
      // value.
      if (!field.empty()) put(name, JsonString(field));
    } else if constexpr (std::is_same_v<T, decltype(Cell::params)>) {
      if (json) {
        std::string list = "[";
        for (size_t i = 0; i < field.size(); ++i) {
          list += (i ? ", " : "") + std::to_string(field[i]);
        }
        put(name, list + "]");
      } else {
        // The index goes into the name because zeros are skipped: params starting 0, 0, 8 with
        // zeros after them give just params(2)=8.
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

// Compares the whole cell with a default one instead of testing the kind, so a cell of kind 0 can
// still be listed when another compared field is set.
bool IsEmptyCell(const Cell& c) { return c == Cell{}; }

// std::to_string promotes the 8-bit values to int, so they come out as numbers and not as
// characters.
std::string Coord(uint8_t x, uint8_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Whether the serve heading is drawn at each serve: the last start has params(1) 8, whatever an
// earlier start fixed.
bool DrawnHeading(const ParsedTable& table, const DerivedGrid& d) {
  // d.Start must be set; both callers check it first. The grid is stored row by row, with x
  // running fastest.
  const Cell& start = table.Cells[static_cast<size_t>(d.Start->x + GridSize * d.Start->y)];
  // A missing StartAngle also counts as drawn. Callers rely on that: when this returns false,
  // StartAngle is set and may be dereferenced.
  return start.params[param::BallStart::Heading] == 8 || !d.StartAngle;
}

}  // namespace

std::string JsonString(std::string_view text) { return QuotedUtf8Of(text, HexDigits::Small); }

namespace {

// The header: the settings, the kinds' points and sounds, the sounds and the words.
std::string HeaderText(const TableInfo& info, const std::string& fileName) {
  std::string o;
  auto line = [&o](const std::string& s) { o += s + "\n"; };
  line("Table " + Utf8Of(fileName));
  // An untitled table shows its file name as the title, as in the JSON.
  line("title: " + Utf8Of(info.title.empty() ? fileName : info.title));
  // The other settings a line each (a string only when it is not empty), the physics on one line.
  std::string physics;
  VisitHeaderFields(info, [&](const HeaderField& f, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    // The title is already written. Array fields match neither type branch below, so they pass
    // through silently; the points, sounds and words have loops of their own.
    if (!f.IsTopLevel() || f.name == "title") return;
    const std::string name(f.name);
    if constexpr (std::is_same_v<T, std::string>) {
      if (!field.empty()) line(name + ": " + Utf8Of(field));
    } else if constexpr (std::is_arithmetic_v<T>) {
      std::string value;
      if constexpr (std::is_same_v<T, float>) {
        value = Number(field);
      } else {
        value = std::to_string(field);
      }
      // Physics values are gathered while the visit goes on and written after it, so they share
      // one line even if other settings lie between them.
      if (f.part == HeaderPart::Physics) {
        physics += (physics.empty() ? "" : ", ") + name + " " + value;
      } else {
        line(name + ": " + value);
      }
    }
  });
  line("physics: " + physics);
  // Kind 0 is passed over here, whereas the sound loop below starts at 0.
  for (int k = 1; k < KindCount; ++k) {
    if (info.KindPoints[k] != 0) {
      line("KindPoints " + std::string(KindName(static_cast<int16_t>(k))) + ": " +
           std::to_string(info.KindPoints[k]));
    }
  }
  for (int k = 0; k < KindSoundCount; ++k) {
    // One name of the two is enough for a line. The kind's number stands in when KindName has no
    // name for it.
    if (info.KindSound[k].empty() && info.KindSound2[k].empty()) continue;
    const std::string_view name = KindName(static_cast<int16_t>(k));
    line("KindSound " + (name.empty() ? std::to_string(k) : std::string(name)) + ": " +
         Utf8Of(info.KindSound[k]) + (info.KindSound2[k].empty() ? "" : " / " + Utf8Of(info.KindSound2[k])));
  }
  line("Sounds: " + std::to_string(info.Sounds.size()) + ", sample block " +
       std::to_string(info.SampleData.length) + " bytes");
  for (size_t i = 0; i < info.Sounds.size(); ++i) {
    const TableSound& s = info.Sounds[i];
    // At 44,100 bytes a second, a length of 22050 shows as 500 ms and one of 1000 as 23 ms (22.68
    // rounded).
    line("  " + std::to_string(i) + " " + (s.name.empty() ? "(no name)" : Utf8Of(s.name)) +
         ": offset " + std::to_string(s.offset) + ", length " + std::to_string(s.length) + " (" +
         std::to_string(SoundMs(s.length)) + " ms)");
  }
  for (const SkippedSound& skipped : SkippedSounds(info)) {
    line("  skipped by the loader: " + std::to_string(skipped.entry) + " " + Utf8Of(skipped.name) +
         ": " + skipped.Why());
  }
  for (int i = 0; i < WordCount; ++i) {
    const Word& w = info.Words[i];
    // Default words are left out, but the number printed is the word's index, so gaps in the
    // numbering are expected.
    if (w == Word{}) continue;
    std::string s = "Word " + std::to_string(i) + ": " + Utf8Of(w.text);
    // The separator is a space before the first number and a comma from then on, because the
    // lambda changes it after each number. String fields are skipped there, as the text already
    // stands at the head of the line.
    const char* separator = " ";
    VisitWordFields(w, [&](const HeaderField& f, const auto& field) {
      if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(field)>, std::string>) {
        s += separator + std::string(f.name) + " " + std::to_string(field);
        separator = ", ";
      }
    });
    line(s);
  }
  return o;
}

// The lists derived from the grid.
std::string DerivedText(const ParsedTable& table) {
  std::string o;
  auto line = [&o](const std::string& s) { o += s + "\n"; };
  const DerivedGrid d = DeriveGrid(table.Cells);
  auto cells = [&](const char* name, const auto& list) {
    // Entry 0 of these lists is not a listed cell, so counting and printing start at 1: a list of
    // size 4 shows as (3) with three coordinates. The list must hold at least entry 0, since
    // size() - 1 is unsigned and would wrap on an empty one.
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
         (DrawnHeading(table, d)
              ? "drawn at each serve from " + std::to_string(start.params[param::BallStart::HeadingLow]) +
                    " to " + std::to_string(start.params[param::BallStart::HeadingHigh])
                                 : std::to_string(*d.StartAngle)));
  }
  if (d.Lock) {
    line("lock: " + Coord(d.Lock->x, d.Lock->y) + ", LockReleaseVar " +
         std::to_string(d.LockReleaseVar) + ", LockReleaseValue " +
         std::to_string(d.LockReleaseValue) + ", LockCounterVar " + std::to_string(d.LockCounterVar));
  }
  for (int i = 0; i < KeyPairCount; ++i) {
    // Unset pairs are skipped and the slot number is kept, so the numbers printed may have gaps.
    if (!d.KeyPairs[i]) continue;
    line("key pair " + std::to_string(i) + ": keys " + std::to_string(d.KeyPairs[i]->KeyA) + " and " +
         std::to_string(d.KeyPairs[i]->KeyB) + ", column " + std::to_string(d.KeyPairs[i]->Column));
  }
  // Unlike the cell lists above, this one is counted and printed from entry 0.
  std::string sources = "sound sources (" + std::to_string(d.Sources.size()) + "):";
  for (const auto& s : d.Sources) sources += " " + Coord(s.x, s.y) + " " + Utf8Of(s.soundName);
  line(sources);
  return o;
}

// Each non-empty cell with its kind's name and its non-zero fields.
std::string CellsText(const ParsedTable& table) {
  std::string o;
  auto line = [&o](const std::string& s) { o += s + "\n"; };
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      // The index must match the storage order, x + GridSize * y, even though the walk takes x as
      // the outer loop.
      const Cell& c = table.Cells[static_cast<size_t>(x + GridSize * y)];
      if (IsEmptyCell(c)) continue;
      const std::string_view kind = KindName(c.kind);
      // The casts keep the coordinates intact only while GridSize is at most 256. A kind without a
      // name shows as its number.
      std::string s = "cell " + Coord(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) + " " +
                      (kind.empty() ? "kind " + std::to_string(c.kind) : std::string(kind)) + ":";
      AppendCellFields(s, c, false);
      line(s);
    }
  }
  return o;
}

}  // namespace

std::string DumpTableText(const ParsedTable& table, const std::string& fileName) {
  // Each part ends its own lines with a newline, so the three can simply be joined.
  return HeaderText(table.Info, fileName) + DerivedText(table) + CellsText(table);
}

namespace {

// Floats are kept as 32-bit floats, so each prints in the shortest form that reads back as itself.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

// The header: the settings, the kinds' points and sounds, the sounds and the words.
Json HeaderJson(const TableInfo& info, const std::string& fileName) {
  // The conversion has to come before a string enters the JSON: by default dump() throws on a
  // string that is not valid UTF-8.
  auto text = [](const std::string& s) { return Utf8Of(s); };
  auto texts = [&](const auto& list) {
    Json a = Json::array();
    for (const std::string& s : list) a.push_back(text(s));
    return a;
  };
  Json o = Json::object();
  o["fileName"] = text(fileName);
  o["title"] = text(info.title.empty() ? fileName : info.title);
  // The other settings and the physics, in file order.
  auto value = [&](const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::string>) {
      return Json(text(field));
    } else if constexpr (std::is_same_v<T, float>) {
      // A float that is not finite becomes null, matching what Number writes in the text.
      return std::isfinite(field) ? Json(field) : Json(nullptr);
    } else {
      return Json(field);
    }
  };
  VisitHeaderFields(info, [&](const HeaderField& f, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
      // Leaving out the title matters here: assigning it again would replace the file name put in
      // for an untitled table with an empty string.
      if (f.IsTopLevel() && f.name != "title") o[std::string(f.name)] = value(field);
    }
  });
  // These arrays are written whole, zeros and empty names included, so that a position in them is
  // the kind's number.
  o["KindPoints"] = info.KindPoints;
  o["KindSound"] = texts(info.KindSound);
  o["KindSound2"] = texts(info.KindSound2);
  o["SampleDataBytes"] = info.SampleData.length;
  Json sounds = Json::array(), skipped = Json::array();
  for (size_t i = 0; i < info.Sounds.size(); ++i) {
    const TableSound& s = info.Sounds[i];
    // Each inner pair begins with a string, which makes the library build an object from the
    // braces and not a nested array.
    sounds.push_back({{"name", text(s.name)}, {"offset", s.offset}, {"length", s.length},
                      {"milliseconds", SoundMs(s.length)}});
  }
  for (const SkippedSound& s : SkippedSounds(info)) {
    skipped.push_back({{"index", s.entry}, {"name", text(s.name)}, {"reason", s.Why()}});
  }
  o["Sounds"] = sounds;
  o["SkippedSounds"] = skipped;
  Json words = Json::array();
  // Every word is written, default ones too, so the position in the array is the word's index. The
  // text form drops default words and prints the index instead.
  for (const Word& w : info.Words) {
    Json word = Json::object();
    VisitWordFields(w, [&](const HeaderField& f, const auto& field) { word[std::string(f.name)] = value(field); });
    words.push_back(std::move(word));
  }
  o["Words"] = words;
  return o;
}

// The lists derived from the grid, added to o.
void AddDerivedJson(Json& o, const ParsedTable& table) {
  auto text = [](const std::string& s) { return Utf8Of(s); };
  const DerivedGrid d = DeriveGrid(table.Cells);
  auto cellList = [](const auto& list) {
    Json a = Json::array();
    // Starts at 1 for the same reason as the text lists: entry 0 is not a listed cell.
    for (size_t i = 1; i < list.size(); ++i) a.push_back({{"x", list[i].x}, {"y", list[i].y}});
    return a;
  };
  o["Rules"] = cellList(d.Rules);
  o["Copiers"] = cellList(d.Copiers);
  o["AndGates"] = cellList(d.AndGates);
  o["Sensors"] = cellList(d.Sensors);
  o["KeySwitches"] = cellList(d.KeySwitches);
  // Set to null first so the key exists, and keeps its place in the ordered object, when the table
  // has no start. The lock below is handled the same way.
  o["start"] = nullptr;
  if (d.Start) {
    o["start"] = {{"StartX", d.Start->x}, {"StartY", d.Start->y},
                  {"StartAngle", DrawnHeading(table, d) ? Json(nullptr) : Json(*d.StartAngle)}};
  }
  o["lock"] = nullptr;
  if (d.Lock) {
    o["lock"] = {{"x", d.Lock->x}, {"y", d.Lock->y}, {"LockReleaseVar", d.LockReleaseVar},
                 {"LockReleaseValue", d.LockReleaseValue}, {"LockCounterVar", d.LockCounterVar}};
  }
  Json pairs = Json::array();
  for (int i = 0; i < KeyPairCount; ++i) {
    if (!d.KeyPairs[i]) continue;
    // The index is stored with the pair because unset slots are left out, so the array position
    // does not give it.
    pairs.push_back({{"index", i}, {"KeyA", d.KeyPairs[i]->KeyA}, {"KeyB", d.KeyPairs[i]->KeyB},
                     {"Column", d.KeyPairs[i]->Column}});
  }
  o["KeyPairs"] = pairs;
  Json sources = Json::array();
  for (const auto& s : d.Sources) sources.push_back({{"X", s.x}, {"Y", s.y}, {"Name", text(s.soundName)}});
  o["SoundSources"] = sources;
}

// Each non-empty cell with every non-zero field and the whole params list.
Json CellsJson(const ParsedTable& table) {
  auto text = [](const std::string& s) { return Utf8Of(s); };
  Json cells = Json::array();
  for (int x = 0; x < GridSize; ++x) {
    for (int y = 0; y < GridSize; ++y) {
      const Cell& c = table.Cells[static_cast<size_t>(x + GridSize * y)];
      if (IsEmptyCell(c)) continue;
      // kindName is an empty string for a kind without a name; the number is still there under the
      // cell's own kind field when it is not zero.
      Json cell = {{"x", x}, {"y", y}, {"kindName", std::string(KindName(c.kind))}};
      VisitCellFields(c, [&](std::string_view name, const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (!field.empty()) cell[std::string(name)] = text(field);
        } else if constexpr (std::is_same_v<T, decltype(Cell::params)>) {
          // Written whole even when all are zero, so that a reader can index params directly.
          cell[std::string(name)] = field;
        } else {
          if (field != 0) cell[std::string(name)] = field;
        }
      });
      cells.push_back(std::move(cell));
    }
  }
  return cells;
}

}  // namespace

std::string DumpTableJson(const ParsedTable& table, const std::string& fileName) {
  Json o = HeaderJson(table.Info, fileName);
  AddDerivedJson(o, table);
  o["cells"] = CellsJson(table);
  // The object keeps insertion order, so the output runs header, derived lists, cells. It is
  // indented by two spaces and ends with a newline.
  return o.dump(2) + "\n";
}

}  // namespace zem
