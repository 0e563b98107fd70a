// The table source builder: TOML (toml++) to the table model, every mistake with its line and
// column.
#include "authoring/TableSource.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

#include "platform/KeysFile.h"
#include "settings/Toml.h"
#include "tables/CellFields.h"
#include "tables/Charset.h"
#include "tables/FileOps.h"
#include "authoring/SoundConvert.h"
#include "tables/HeaderFields.h"

namespace zem {

namespace {

using P = ParamType;

// Cell fields whose value is the index of a game variable. SetField narrows these to
// 0..VariableCount - 1 unless the value sits under raw, so a field left off this list is limited
// only by the width of its type.
constexpr std::string_view VariableFields[] = {"wallVar",     "hitFlagVar",  "disableVar", "enableVar",
                                               "hitCountVar", "autoFlagVar", "autoCountVar"};

bool IsVariableField(std::string_view name) {
  return std::find(std::begin(VariableFields), std::end(VariableFields), name) != std::end(VariableFields);
}

// Serves the hint in Cells for a misplaced key. The four names listed are read by Top itself and
// are no header settings; the rest come from the header's own field list, so a new header setting
// is recognised here without a change.
bool IsTopLevelKey(std::string_view name) {
  for (std::string_view k : {"grid", "sampleBlock", "missingSounds", "aimTargets"}) {
    if (k == name) return true;
  }
  bool found = false;
  // The visitor needs an object to walk. Only the field descriptions are looked at, never its
  // values, so one static instance serves each call.
  static const TableInfo none;
  VisitHeaderFields(none, [&](const HeaderField& f, const auto&) {
    found = found || (f.IsTopLevel() && f.name == name);
  });
  return found;
}

// Used in messages about a cell's kind. A number with no name is legal in a source, so it falls
// back to the number itself, as in "kind 200" for an unnamed 200.
std::string KindLabel(int16_t kind) {
  const std::string_view name = KindName(kind);
  return name.empty() ? "kind " + std::to_string(kind) : std::string(name);
}

// Carries a mistake out of any depth of the builder. Fail throws it, and the entry points that run
// a Builder catch it and turn it into a SourceError with path, line and column. It holds a bare
// position because the static helpers that raise it do not know the path.
struct Failure {
  toml::source_position at;
  std::string what;
};

// The reader used when the caller passes none. A null result means the file could not be had,
// which Sounds reports as a missing file.
std::shared_ptr<const std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  return ReadTableBytes(path);
}

// Builds one table from a parsed source in two steps. Top walks the root's keys, writing simple
// values straight into out_ and setting aside what depends on other keys: the grid, legend, cells,
// sounds and sound references. Cells, Sounds and Check then resolve those in that order. The kept
// nodes are pointers into the caller's TOML tree, which must outlive Run. The first mistake ends
// the build with a Failure, while warnings gather in out_. An object is good for one Run, since
// the result is moved out of it.
class Builder {
 public:
  // The path and the folders are copied, but text is kept as a view, so the caller's buffer must
  // live as long as the builder. An empty reader falls back to ReadWholeFile.
  Builder(std::string_view text, const std::filesystem::path& path, const SourceFileReader& read,
          const std::vector<std::filesystem::path>& soundFolders)
      : text_(text),
        path_(path),
        read_(read ? read : SourceFileReader(ReadWholeFile)),
        soundFolders_(soundFolders) {}

  // toml++ walks a table in sorted key order, not file order, so nothing in the first loop may
  // rely on what the author wrote first. With several mistakes in a source, the one reported is
  // therefore not always the topmost.
  TableBuild Run(const toml::table& root) {
    for (auto&& [key, node] : root) Top(key, node);
    // These two have no node to point at, so they are reported at the start of the file. The grid
    // test must come before Cells, which dereferences grid_ without asking.
    if (!haveBalls_) Fail({1, 1}, "BallsPerGame is missing (a game needs at least one ball)");
    if (!haveGrid_) Fail({1, 1}, "the grid is missing (grid = '''...''' with 37 lines of 37 characters)");
    // The order matters: Cells adds the sound references of the legend and of the cells, Sounds
    // fills the header's sound list, and Check compares the two.
    Cells();
    Sounds();
    Check();
    // out_ is a member, so it would be copied without the explicit move. After this the builder is
    // spent.
    return std::move(out_);
  }

  // Being noreturn lets the value readers end a branch in Fail without a dummy return, and lets
  // callers use an optional or pointer straight after the test that guards it.
  [[noreturn]] static void Fail(toml::source_position at, std::string what) {
    throw Failure{at, std::move(what)};
  }
  [[noreturn]] static void Fail(const toml::node& n, std::string what) { Fail(n.source().begin, std::move(what)); }
  [[noreturn]] static void Fail(const toml::key& k, std::string what) { Fail(k.source().begin, std::move(what)); }

  // The names of an aimTargets array, in its order.
  static std::vector<std::string> AimTargets(const toml::node& node) {
    std::vector<std::string> names;
    for (const toml::node& n : Array(node, "aimTargets")) names.push_back(Text(n, "an aiming target"));
    return names;
  }

  // Gives "path:line:column", for example "a.toml:12:5", the common prefix of errors, warnings and
  // conversion notes.
  std::string Where(toml::source_position at) const {
    return path_.string() + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
  }

 private:
  // One use of a sound name, noted while reading and looked up only in Check, because [[sounds]]
  // may be read after the name was met. The field what says who uses the sound, for the message.
  struct SoundRef {
    std::string name;
    toml::source_position at;
    std::string what;
    bool exact = false;  // a cell's own sound is found by its whole name, the others by their key
  };
  // A [[sounds]] entry as written. The two flags tell a value that was given from one left at its
  // default, since an offset of 0 is a legal choice and differs from no offset, which means the
  // end of the block.
  struct SoundEntry {
    TableSound entry;
    std::optional<std::string> file;
    bool hasOffset = false, hasLength = false;
    toml::source_position at;
  };
  struct CellEntry {
    const toml::table* table;
    toml::source_position at;
    int x, y;
  };

  // ---- values

  static int64_t Int(const toml::node& n, int64_t lo, int64_t hi, std::string_view what) {
    // Booleans count as 0 and 1, so a flag stored as a number can be written true or false. They
    // still go through the range test: with a range of 1..255, true is taken as 1 and false is
    // refused.
    int64_t v = 0;
    if (auto b = n.as_boolean()) {
      v = b->get() ? 1 : 0;
    } else if (auto i = n.as_integer()) {
      v = i->get();
    } else {
      Fail(n, std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                  std::to_string(hi));
    }
    if (v < lo || v > hi) {
      Fail(n, std::string(what) + " is " + std::to_string(v) + ", outside " + std::to_string(lo) +
                  ".." + std::to_string(hi));
    }
    return v;
  }

  static std::string Text(const toml::node& n, std::string_view what) {
    auto s = n.as_string();
    if (!s) Fail(n, std::string(what) + " must be a string");
    // The source is UTF-8, while a table stores one byte a character. The length limit below is
    // tested on the converted text, so it counts characters and not UTF-8 bytes.
    std::optional<std::string> t = TableTextOf(s->get());
    if (!t) Fail(n, std::string(what) + " holds a character outside the table's 8-bit character set");
    if (t->size() > 32767) Fail(n, std::string(what) + " is longer than 32767 characters");
    return *t;
  }

  static float Real(const toml::node& n, std::string_view what) {
    double v;
    if (auto f = n.as_floating_point()) {
      v = f->get();
    } else if (auto i = n.as_integer()) {
      v = static_cast<double>(i->get());
    } else {
      Fail(n, std::string(what) + " must be a number");
    }
    // Narrowing a finite double beyond the float range is undefined in C++, so it is refused
    // before the cast. Infinity and NaN, which TOML can write, have float forms and pass through.
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
      Fail(n, std::string(what) + " is too large for a 32-bit float");
    }
    return static_cast<float>(v);
  }

  // The reference points into the parsed tree. Callers such as Top keep its address until the
  // later steps, which works because the tree outlives the builder's run.
  static const toml::table& Table(const toml::node& n, std::string_view what) {
    auto t = n.as_table();
    if (!t) Fail(n, std::string(what) + " must be a table");
    return *t;
  }

  static const toml::array& Array(const toml::node& n, std::string_view what) {
    auto a = n.as_array();
    if (!a) Fail(n, std::string(what) + " must be an array");
    return *a;
  }

  // A field of the cell by its name, set from n; false when no field has that name. Index fields
  // take 0..64 unless raw (only the field's width then).
  bool SetField(std::string_view name, const toml::node& n, Cell& c, bool raw) {
    bool found = false;
    // The visitor calls the lambda once for each field with that field's own type, so the name is
    // compared at run time but the conversion is picked at compile time. Once a match is found the
    // remaining calls return at once.
    VisitCellFields(c, [&](std::string_view field, auto& value) {
      using T = std::remove_reference_t<decltype(value)>;
      // The parameter array is turned away here, as it has no single value to set. ApplyEntry
      // reads it through its own "params" key.
      if (found || field != name || field == "params") return;
      found = true;
      const std::string what = "field " + std::string(name);
      if constexpr (std::is_same_v<T, std::string>) {
        value = Text(n, what);
        // The reference is only noted here and tested in Check. A soundName must match a
        // definition by its whole name, while an altSoundName may also match by its key.
        if (field == "soundName" || field == "altSoundName") {
          refs_.push_back({value, n.source().begin, what, field == "soundName"});
        }
      } else if constexpr (std::is_integral_v<T>) {
        int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
        // With 65 variables, wallVar = 65 is refused as a plain field but accepted under raw,
        // where only the integer type sets the limits. That lets a source carry an index that
        // names no variable.
        if (!raw && IsVariableField(field)) lo = 0, hi = VariableCount - 1;
        // Reached only through raw, because ApplyEntry handles a plain "kind" before it calls
        // SetField. It lets raw take a kind by name as well as by number.
        if (field == "kind") {
          value = static_cast<T>(KindValue(n));
        } else {
          value = static_cast<T>(Int(n, lo, hi, what));
        }
      }
    });
    return found;
  }

  // A name must be known, but a number is taken as it stands within 16 bits and is not compared
  // with KindCount. A cell can thus keep a kind that has no name.
  static int16_t KindValue(const toml::node& n) {
    if (auto s = n.as_string()) {
      if (auto k = KindByName(s->get())) return *k;
      Fail(n, "unknown kind \"" + s->get() + "\"");
    }
    return static_cast<int16_t>(Int(n, INT16_MIN, INT16_MAX, "kind"));
  }

  // The parameter's type decides both the accepted range and whether names are allowed. This
  // checks parameters given by name only; values under "params" skip it, which is why Check tests
  // some of them again.
  static int32_t ParamValue(const toml::node& n, const ParamName& p) {
    const std::string what = std::string(p.name);
    switch (p.type) {
      case P::Number: return static_cast<int32_t>(Int(n, INT32_MIN, INT32_MAX, what));
      case P::Variable: return static_cast<int32_t>(Int(n, 0, VariableCount - 1, what + " (a variable index)"));
      case P::Coord: return static_cast<int32_t>(Int(n, 0, GridSize - 1, what + " (a grid coordinate)"));
      case P::KeyPair: return static_cast<int32_t>(Int(n, 0, KeyPairCount - 1, what + " (a key pair)"));
      case P::Word: return static_cast<int32_t>(Int(n, 0, WordCount - 1, what + " (a word)"));
      case P::Key:
        if (auto s = n.as_string()) {
          // The platform's key names are tried for a string. A number is taken as the code itself,
          // so a key without a name can still be given as 0..255.
          if (auto code = platform::KeyCodeByName(s->get())) return *code;
          Fail(n, what + ": unknown key name \"" + s->get() + "\"");
        }
        return static_cast<int32_t>(Int(n, 0, 255, what + " (a key code)"));
      case P::Direction:
      case P::StartHeading:
        if (auto s = n.as_string()) {
          // The position of a name in DirectionNames is its code, so the order of that array is
          // part of the stored format: "up" gives 0 and "right" gives 2.
          for (int d = 0; d < 8; ++d) {
            if (s->get() == DirectionNames[d]) return d;
          }
          // Only a start heading knows "drawn", stored as 8, one past the eight directions. Check
          // lets this code through without asking for its heading.
          if (p.type == P::StartHeading && s->get() == "drawn") return 8;
          Fail(n, what + ": unknown direction \"" + s->get() + "\" (up, up-right, right, down-right, down, "
                  "down-left, left, up-left" + (p.type == P::StartHeading ? ", drawn)" : ")"));
        }
        if (p.type == P::StartHeading) return static_cast<int32_t>(Int(n, -1, 14, what + " (a direction code)"));
        return static_cast<int32_t>(Int(n, 0, 7, what + " (a direction code)"));
      case P::Letter:
        if (auto s = n.as_string()) {
          // Letters are stored counted from A, so "C" becomes 2. Check subtracts 'A' in the same
          // way when it looks for the cell that lights a letter.
          if (s->get().size() == 1 && s->get()[0] >= 'A' && s->get()[0] <= 'Z') return s->get()[0] - 'A';
          Fail(n, what + " must be one capital letter A..Z or a number 0..26");
        }
        return static_cast<int32_t>(Int(n, 0, LetterCount - 1, what + " (a letter)"));
    }
    // Each case above returns or throws, so this is reached only by a type that has no case.
    return 0;
  }

  // Applies an element's entry (legend or by position) to c.
  void ApplyEntry(const toml::table& t, Cell& c, bool positioned) {
    // The kind is read ahead of the loop because parameter names are looked up by kind, and sorted
    // order would bring keyA before kind. Without a "kind" the cell keeps the one it has: the
    // legend's for a cell given by position, the default for a new legend entry.
    if (const toml::node* k = t.get("kind")) c.kind = KindValue(*k);
    for (auto&& [key, node] : t) {
      const std::string_view name = key.str();
      if (name == "kind") continue;
      if (name == "at") {
        // For a cell given by position, Cells has already read "at" to find the cell, so it is
        // skipped here. A legend entry stands for many cells and can have no position.
        if (!positioned) Fail(key, "\"at\" belongs to a cell given by position ([[cell]]), not to the legend");
        continue;
      }
      if (name == "params") {
        for (auto&& [index, value] : Table(node, "params")) {
          int i = -1;
          const std::string_view s = index.str();
          // Only one or two digits are taken, which keeps std::stoi from throwing: "-1" and "100"
          // leave i at -1 and fail below, and "64" parses but is refused by the range test.
          if (!s.empty() && s.size() <= 2 && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
            i = std::stoi(std::string(s));
          }
          if (i < 0 || i >= ParamCount) Fail(index, "params takes indices 0..63, not \"" + std::string(s) + "\"");
          // Values given by index take the full 32 bits, whatever the parameter's type. This is
          // the way to store a value that its named form would refuse.
          c.params[static_cast<size_t>(i)] = static_cast<int32_t>(Int(value, INT32_MIN, INT32_MAX, "params(" + std::string(s) + ")"));
        }
        continue;
      }
      if (name == "raw") {
        for (auto&& [field, value] : Table(node, "raw")) {
          if (field.str() == "params" || !SetField(field.str(), value, c, true)) {
            Fail(field, "unknown field \"" + std::string(field.str()) + "\" in raw");
          }
        }
        continue;
      }
      // A cell field wins over a parameter of the same name; parameters are tried only when no
      // field matches.
      if (SetField(name, node, c, false)) continue;
      bool named = false;
      // Only the names belonging to this cell's kind count, so a parameter of another kind is an
      // error and not silently dropped.
      for (const ParamName& p : ParamNamesOf(c.kind)) {
        if (p.name == name) {
          c.params[static_cast<size_t>(p.index)] = ParamValue(node, p);
          named = true;
          break;
        }
      }
      if (!named) {
        Fail(key, "unknown field or parameter \"" + std::string(name) + "\" for a " + KindLabel(c.kind));
      }
    }
  }

  // ---- the top level

  void Top(const toml::key& key, const toml::node& node) {
    const std::string_view name = key.str();
    // Header settings are tried first, so the names below must not clash with one. BallsPerGame is
    // noted because Run insists on it.
    if (Setting(name, node)) {
      if (name == "BallsPerGame") haveBalls_ = true;
    } else if (name == "kinds") {
      Kinds(Table(node, "kinds"));
    } else if (name == "words") {
      Words(Array(node, "words"));
    } else if (name == "sounds") {
      for (const toml::node& s : Array(node, "sounds")) SoundDef(Table(s, "a sound"));
    } else if (name == "sampleBlock") {
      // The file is read later, in Sounds. Here the node is kept, and the call below only checks
      // early that it is a usable string.
      sampleBlock_ = &node;
      (void)Text(node, "sampleBlock");
    } else if (name == "aimTargets") {
      out_.AimTargets = AimTargets(node);
      // AimTargets has thrown if the node is no array, so the dereference holds. It gives exactly
      // one name for each item, which lets one index serve both lists.
      const auto& items = *node.as_array();
      for (size_t i = 0; i < items.size(); ++i) {
        refs_.push_back({out_.AimTargets[i], items[i].source().begin, "an aiming target"});
      }
    } else if (name == "missingSounds") {
      for (const toml::node& s : Array(node, "missingSounds")) missing_.insert(Text(s, "a missing sound's name"));
    } else if (name == "grid") {
      grid_ = &node;
      haveGrid_ = true;
    } else if (name == "legend") {
      // Legend and cells are only remembered. Cells needs the whole legend before it can place a
      // grid character, and the grid before a positioned cell can change it.
      legend_ = &Table(node, "legend");
    } else if (name == "cell") {
      for (const toml::node& c : Array(node, "cell")) cellEntries_.push_back(&Table(c, "a cell"));
    } else if (name == "reserved") {
      Reserved(Table(node, "reserved"));
    } else {
      Fail(key, "unknown key \"" + std::string(name) + "\"");
    }
  }

  // A value of a field's width: any a whole number of its type takes, a string, a float.
  template <class T>
  static void SetValue(T& field, const toml::node& n, std::string_view what) {
    // The branch is fixed at compile time by the field's type. Whole numbers are limited to what
    // that type holds, so the cast after Int cannot lose anything.
    if constexpr (std::is_same_v<T, std::string>) {
      field = Text(n, what);
    } else if constexpr (std::is_same_v<T, float>) {
      field = Real(n, what);
    } else {
      field = static_cast<T>(Int(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), what));
    }
  }

  // A top-level setting of the header by its name, set from n; false when no setting has that
  // name. A game needs at least one ball; a setting that names a sound is checked against the
  // sounds.
  bool Setting(std::string_view name, const toml::node& n) {
    bool found = false;
    VisitHeaderFields(out_.Info, [&](const HeaderField& f, auto& field) {
      using T = std::remove_reference_t<decltype(field)>;
      // Fields of other types, such as the arrays, are left out at compile time, since SetValue
      // could not be built for them. A source sets those through their own keys.
      if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
        if (found || !f.IsTopLevel() || f.name != name) return;
        found = true;
        // The number of balls is the one setting here with a tighter range than its type: 0 would
        // fit the byte but is refused. The return keeps SetValue from reading the value again.
        if constexpr (std::is_same_v<T, uint8_t>) {
          if (name == "BallsPerGame") {
            field = static_cast<uint8_t>(Int(n, 1, 255, name));
            return;
          }
        }
        SetValue(field, n, name);
        if constexpr (std::is_same_v<T, std::string>) {
          // Leaves exact false, so a sound named in the header may be defined under its whole name
          // or under its key.
          if (f.part == HeaderPart::SoundName) refs_.push_back({field, n.source().begin, std::string(name)});
        }
      }
    });
    return found;
  }

  void Kinds(const toml::table& kinds) {
    TableInfo& info = out_.Info;
    for (auto&& [key, node] : kinds) {
      const std::string_view name = key.str();
      int kind = -1;
      if (auto k = KindByName(name)) {
        // A key is normally a kind's name. The text "25" is the only number accepted here; other
        // numbers end in the error below.
        kind = *k;
      } else if (name == "25") {
        kind = 25;
      } else {
        Fail(key, "unknown kind \"" + std::string(name) + "\"");
      }
      for (auto&& [field, value] : Table(node, "kinds." + std::string(name))) {
        const std::string_view f = field.str();
        if (f == "points") {
          // Points exist for kinds 1 up to KindCount - 1. The test also keeps the index inside
          // KindPoints, so it has to come before the assignment.
          if (kind < 1 || kind >= KindCount) Fail(field, "kind " + std::string(name) + " has no points");
          info.KindPoints[static_cast<size_t>(kind)] = static_cast<int32_t>(Int(value, INT32_MIN, INT32_MAX, "points"));
        } else if (f == "sound" || f == "sound2") {
          std::string& s = (f == "sound" ? info.KindSound : info.KindSound2)[static_cast<size_t>(kind)];
          s = Text(value, f);
          refs_.push_back({s, value.source().begin, "the " + std::string(name) + " kind's " + std::string(f)});
        } else {
          Fail(field, "unknown key \"" + std::string(f) + "\" for a kind (points, sound, sound2)");
        }
      }
    }
  }

  void Words(const toml::array& words) {
    std::set<int64_t> taken;
    int64_t position = 0;
    for (const toml::node& n : words) {
      const toml::table& t = Table(n, "a word");
      // The position counts on even when an entry gives its own index. Of three words where the
      // second has index = 5, the words land at 0, 5 and 2.
      int64_t index = position++;
      if (const toml::node* i = t.get("index")) index = Int(*i, 0, WordCount - 1, "the word's index");
      // An explicit index may meet a counted one, so the final index is what is tested; a later
      // word never replaces an earlier one silently.
      if (!taken.insert(index).second) Fail(n, "word " + std::to_string(index) + " is given twice");
      Word& w = out_.Info.Words[static_cast<size_t>(index)];
      // Check reports an unlit letter at this place. It starts as the word's table and moves to
      // the text itself once that key is met.
      wordAt_[static_cast<size_t>(index)] = t.source().begin;
      for (auto&& [key, value] : t) {
        const std::string_view f = key.str();
        if (f == "index") continue;
        if (WordField(w, f, value)) {
          if (f == "text") wordAt_[static_cast<size_t>(index)] = value.source().begin;
        } else if (f == "raw") {
          // Raw widens completeVar from a valid variable index to the whole byte. In sorted order
          // "raw" comes after "completeVar", so the raw value stands if both are given.
          for (auto&& [rk, rv] : Table(value, "raw")) {
            if (rk.str() != "completeVar") Fail(rk, "a word's raw takes only completeVar");
            w.completeVar = static_cast<uint8_t>(Int(rv, 0, 255, "completeVar"));
          }
        } else {
          Fail(key, "unknown key \"" + std::string(f) + "\" for a word (index, text, anyOrder, directOnly, "
                    "completeVar, completeValue, resetOnComplete)");
        }
      }
    }
  }

  // A field of the word by its name, set from n; false when a word has no field of that name.
  // The variable a complete word sets takes 0..64 unless raw.
  static bool WordField(Word& w, std::string_view name, const toml::node& n) {
    bool found = false;
    VisitWordFields(w, [&](const HeaderField& f, auto& field) {
      if (found || f.name != name) return;
      found = true;
      // The type test limits this branch to byte fields, so the narrower range is compiled only
      // where the cast to a byte makes sense. Other fields fall through to SetValue and the limits
      // of their type.
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, uint8_t>) {
        if (name == "completeVar") {
          field = static_cast<uint8_t>(Int(n, 0, VariableCount - 1, "completeVar (a variable index)"));
          return;
        }
      }
      SetValue(field, n, name);
    });
    return found;
  }

  void SoundDef(const toml::table& t) {
    SoundEntry s;
    s.at = t.source().begin;
    for (auto&& [key, value] : t) {
      const std::string_view f = key.str();
      if (f == "name") {
        s.entry.name = Text(value, "name");
        // Messages about a sound point at its name when it has one, else at the start of its
        // table.
        s.at = value.source().begin;
      } else if (f == "file") {
        s.file = Text(value, "file");
        // The entry is not in sounds_ yet, so the current size is the index it will get at the end
        // of this method. Sounds looks the position up by that index.
        fileAt_[sounds_.size()] = value.source().begin;
      } else if (f == "offset") {
        // A negative offset or length is let through here. Sounds refuses it for a sound with a
        // name, while a nameless entry without a file keeps its numbers untouched.
        s.entry.offset = static_cast<int32_t>(Int(value, INT32_MIN, INT32_MAX, "offset"));
        s.hasOffset = true;
      } else if (f == "length") {
        s.entry.length = static_cast<int32_t>(Int(value, INT32_MIN, INT32_MAX, "length"));
        s.hasLength = true;
      } else if (f == "reserved") {
        const toml::array& a = Array(value, "reserved");
        if (a.size() != 2) Fail(value, "reserved holds the entry's two reserved bytes");
        s.entry.reserved1 = static_cast<uint8_t>(Int(*a.get(0), 0, 255, "reserved"));
        s.entry.reserved2 = static_cast<uint8_t>(Int(*a.get(1), 0, 255, "reserved"));
      } else {
        Fail(key, "unknown key \"" + std::string(f) + "\" for a sound (name, file, offset, length, reserved)");
      }
    }
    // A file decides its own length, after conversion, so a second length could contradict it.
    // Without a file a length means bytes already in the block, which is useless without knowing
    // where they start. An entry with neither is allowed and ends up empty.
    if (s.file && s.hasLength) Fail(t, "a sound with a file takes its length from the file");
    if (!s.file && s.hasLength && !s.hasOffset) Fail(t, "a sound's length needs its offset in the sample block");
    sounds_.push_back(std::move(s));
  }

  void Reserved(const toml::table& t) {
    for (auto&& [key, value] : t) {
      if (!ReservedField(key.str(), value)) {
        Fail(key, "unknown reserved field \"" + std::string(key.str()) + "\"");
      }
    }
  }

  // A reserved field of the header by its name, set from n; false when none has that name. The
  // upper bound of the sample block is given here for a table without sounds.
  bool ReservedField(std::string_view name, const toml::node& n) {
    bool found = false;
    VisitHeaderFields(out_.Info, [&](const HeaderField& f, auto& field) {
      using T = std::remove_reference_t<decltype(field)>;
      if (found || f.name != name) return;
      // This bound belongs to the layout, not to the reserved fields, but is accepted under
      // [reserved]. It lasts only for a table without sounds: when there are any, Sounds later
      // replaces it with the bound of the block it built.
      if (f.part == HeaderPart::Layout && name == "sampleUpper") {
        found = true;
        out_.Info.SampleUpper = static_cast<int32_t>(Int(n, 0, INT32_MAX, name));
        return;
      }
      if (f.part != HeaderPart::Reserved) return;
      found = true;
      // The type picks the form expected: a single value, an array of four strings, or the list of
      // groups read by ReservedBlock.
      if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
        SetValue(field, n, name);
      } else if constexpr (std::is_same_v<T, std::array<std::string, 4>>) {
        const toml::array& a = Array(n, name);
        if (a.size() != 4) Fail(n, "afterTitle holds four strings");
        for (size_t i = 0; i < 4; ++i) field[i] = Text(*a.get(i), name);
      } else if constexpr (std::is_same_v<T, decltype(TableReserved::block)>) {
        ReservedBlock(n, field);
      }
    });
    return found;
  }

  void ReservedBlock(const toml::node& value, decltype(TableReserved::block)& block) {
    // Each entry names the group it fills, so groups may come in any order and those left out keep
    // their defaults. Within a group, values and shorts are both optional, but one that is given
    // must be complete.
    for (const toml::node& g : Array(value, "block")) {
      const toml::table& gt = Table(g, "a reserved group");
      const toml::node* index = gt.get("group");
      if (index == nullptr) Fail(g, "a reserved group needs its group number 0..16");
      TableReserved::Group& group = block[static_cast<size_t>(Int(*index, 0, 16, "group"))];
      for (auto&& [gk, gv] : gt) {
        if (gk.str() == "group") continue;
        const bool values = gk.str() == "values";
        if (!values && gk.str() != "shorts") Fail(gk, "a reserved group holds group, values and shorts");
        const toml::array& a = Array(gv, gk.str());
        if (a.size() != (values ? 16u : 2u)) Fail(gv, values ? "values holds 16 numbers" : "shorts holds 2 numbers");
        for (size_t i = 0; i < a.size(); ++i) {
          if (values) {
            group.values[i] = static_cast<int32_t>(Int(*a.get(i), INT32_MIN, INT32_MAX, "values"));
          } else {
            group.shorts[i] = static_cast<int16_t>(Int(*a.get(i), INT16_MIN, INT16_MAX, "shorts"));
          }
        }
      }
    }
  }

  // ---- the grid, the legend and the cells by position

  // Where row `row` of the grid starts: its line, and the column of its first character.
  std::pair<uint32_t, uint32_t> RowStart(size_t row) const {
    const toml::source_position at = grid_->source().begin;
    // Find the opening line in the text: when the quotes end it, the rows start on the next line.
    size_t lineStart = 0;
    for (uint32_t line = 1; line < at.line && lineStart != std::string_view::npos; ++line) {
      lineStart = text_.find('\n', lineStart);
      if (lineStart != std::string_view::npos) ++lineStart;
    }
    // TOML drops a newline that directly follows the opening quotes, so the string's first row is
    // then on the next line of the source.
    bool nextLine = false;
    if (lineStart != std::string_view::npos && lineStart + at.column - 1 + 3 <= text_.size()) {
      const size_t quotes = lineStart + at.column - 1;
      const std::string_view open = text_.substr(quotes, 3);
      if (open == "'''" || open == "\"\"\"") {
        size_t after = quotes + 3;
        while (after < text_.size() && (text_[after] == ' ' || text_[after] == '\t' || text_[after] == '\r')) ++after;
        nextLine = after < text_.size() && text_[after] == '\n';
      }
    }
    if (nextLine) return {at.line + 1 + static_cast<uint32_t>(row), 1};
    return {at.line + static_cast<uint32_t>(row), row == 0 ? at.column + 3 : 1};
  }

  toml::source_position GridPos(size_t row, size_t column) const {
    const auto [line, first] = RowStart(row);
    return {line, static_cast<uint32_t>(first + column)};
  }

  void Cells() {
    std::map<char, Cell> legend;
    std::map<char, toml::source_position> legendAt;
    // A dot is an empty cell without being defined, though a legend may define it anew.
    legend['.'] = Cell{};
    if (legend_ != nullptr) {
      for (auto&& [key, node] : *legend_) {
        const std::string_view ch = key.str();
        // Accepts '!' to '~'. A space is refused as a key, and so are bytes above ASCII, which
        // fail one of the comparisons whether char is signed or not.
        if (ch.size() != 1 || ch[0] <= ' ' || ch[0] > '~') {
          std::string what = "a legend key is one printable ASCII character, not \"" + std::string(ch) + "\"";
          // In TOML a key written below a [legend] header belongs to the legend. A sampleBlock
          // placed there arrives here as a legend key, so the message says where it should go.
          if (IsTopLevelKey(ch)) what += " (top-level keys such as " + std::string(ch) + " go before the first [table] header)";
          Fail(key, what);
        }
        // Each legend entry starts from a default cell and takes nothing from another entry.
        Cell c;
        ApplyEntry(Table(node, "a legend entry"), c, false);
        legend[ch[0]] = c;
        legendAt[ch[0]] = node.source().begin;
      }
    }
    auto s = grid_->as_string();
    if (!s) Fail(*grid_, "the grid must be a string: 37 lines of 37 characters");
    std::vector<std::string_view> rows;
    std::string_view g = s->get();
    // A newline ends a row and does not begin one, so the newline before the closing quotes adds
    // no empty row: "ab\ncd\n" gives two rows. A blank line in the middle does count as a row, and
    // fails the width test.
    while (!g.empty()) {
      const size_t nl = g.find('\n');
      std::string_view row = g.substr(0, nl);
      // A source with CRLF line ends would otherwise have 38 characters in a row.
      if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
      rows.push_back(row);
      if (nl == std::string_view::npos) break;
      g.remove_prefix(nl + 1);
    }
    if (rows.size() != GridSize) {
      Fail(*grid_, "the grid has " + std::to_string(rows.size()) + " lines; a table has 37 lines of 37 characters");
    }
    for (size_t y = 0; y < rows.size(); ++y) {
      if (rows[y].size() != GridSize) {
        // Points at the first missing or first surplus character. For rows starting in column 1, a
        // row of 35 is reported at column 36 and a row of 40 at column 38.
        Fail(GridPos(y, std::min(rows[y].size(), size_t{GridSize})),
             "grid line " + std::to_string(y + 1) + " has " + std::to_string(rows[y].size()) +
                 " characters; a line has 37, one a cell");
      }
      for (size_t x = 0; x < GridSize; ++x) {
        const char ch = rows[y][x];
        auto it = legend.find(ch);
        if (it == legend.end()) {
          Fail(GridPos(y, x), std::string("the legend does not define '") +
                                  (static_cast<unsigned char>(ch) < 0x80 ? std::string(1, ch) : "\\x" + std::to_string(static_cast<unsigned char>(ch))) +
                                  "' (cell " + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
        // The cell is copied, so a later [[cell]] changes one place only and not the other cells
        // drawn with the same character.
        At(static_cast<int>(x), static_cast<int>(y)) = it->second;
        cellAt_[x + GridSize * y] = GridPos(y, x);
      }
    }
    // Runs after the grid is laid, so these entries change cells and do not get overwritten. They
    // go in source order; of two for the same place, the later one adds to and overrides the
    // earlier.
    for (const toml::table* t : cellEntries_) {
      const toml::node* at = t->get("at");
      if (at == nullptr) Fail(*t, "a cell given by position needs at = [x, y]");
      const toml::array& a = Array(*at, "at");
      if (a.size() != 2) Fail(*at, "at is [x, y]");
      const int x = static_cast<int>(Int(*a.get(0), 0, GridSize - 1, "x"));
      const int y = static_cast<int>(Int(*a.get(1), 0, GridSize - 1, "y"));
      // Works on the cell already placed: what the entry does not mention stays as the legend gave
      // it. The position is then moved to this entry, so that messages from Check point here and
      // not into the grid.
      ApplyEntry(*t, At(x, y), true);
      cellAt_[static_cast<size_t>(x + GridSize * y)] = at->source().begin;
    }
  }

  // Cells are stored row after row: with 37 cells a row, (2, 1) is cell 39. Nothing is checked
  // here, so x and y must be within 0..GridSize - 1. cellAt_ uses the same index.
  Cell& At(int x, int y) { return out_.Cells[static_cast<size_t>(x + GridSize * y)]; }

  // ---- sounds

  void Sounds() {
    TableInfo& info = out_.Info;
    std::vector<uint8_t> block;
    bool fixedBlock = false;
    // Tells a block read from a file from one built up out of the sounds. In a given block, a
    // sound with an explicit offset must fit what is there.
    if (sampleBlock_ != nullptr) {
      const std::string name = Text(*sampleBlock_, "sampleBlock");
      auto bytes = read_(path_.parent_path() / name);
      if (!bytes) Fail(*sampleBlock_, "the sample block file \"" + name + "\" is missing");
      if (bytes->size() > static_cast<size_t>(INT32_MAX)) Fail(*sampleBlock_, "the sample block is too large");
      // A copy, since the reader's bytes are const and shared while sounds may be written into the
      // block or added after it.
      block = *bytes;
      fixedBlock = true;
    }
    // The sounds are placed in source order, because one without an offset goes to wherever the
    // block ends at that moment.
    for (size_t i = 0; i < sounds_.size(); ++i) {
      SoundEntry& s = sounds_[i];
      std::vector<uint8_t> samples;
      if (s.file) {
        const toml::source_position at = fileAt_[i];
        auto bytes = ReadSoundFile(*s.file);
        if (!bytes) Fail(at, "sound file \"" + *s.file + "\" is missing" + SoundFoldersNote());
        TableSamples converted;
        std::string error;
        if (!TableSamplesOfWav(*bytes, converted, error)) {
          Fail(at, "sound file \"" + *s.file + "\" is not a WAV file the program reads: " + error);
        }
        // Each conversion is noted, so the author can see that the stored samples are not those of
        // the file.
        if (converted.converted) {
          out_.Conversions.push_back(Where(at) + ": sound \"" + Utf8Of(s.entry.name) + "\" (" + *s.file +
                                     "): " + DescribeFormat(converted.from) +
                                     " converted to 22050 Hz mono 16-bit");
        }
        samples = std::move(converted.bytes);
        // No sampleBlock given, a first sound of 400 bytes goes to 0. A second with offset 1000
        // and 100 bytes grows the block to 1100, with zeros from 400 to 999, and a third without
        // an offset starts at 1100. The clamp to INT32_MAX keeps the cast in range, and an
        // oversized result is refused below.
        if (!s.hasOffset) s.entry.offset = static_cast<int32_t>(std::min<size_t>(block.size(), INT32_MAX));
        s.entry.length = static_cast<int32_t>(std::min<size_t>(samples.size(), INT32_MAX));
      } else if (!s.hasOffset) {
        // With neither file nor offset the entry marks the current end of the block. It has no
        // length either, as SoundDef requires an offset for that.
        s.entry.offset = static_cast<int32_t>(std::min<size_t>(block.size(), INT32_MAX));
      }
      if (s.file) {
        // Must come before the cast below, which would turn a negative offset into a huge one. The
        // 2 GB limit follows from offsets and lengths being signed 32-bit numbers.
        if (s.entry.offset < 0) Fail(s.at, "a sound's offset is at least 0");
        const size_t end = static_cast<size_t>(s.entry.offset) + samples.size();
        if (end > static_cast<size_t>(INT32_MAX)) Fail(s.at, "the sample block would pass 2 GB");
        // A sound with an offset replaces bytes of the given block and may not enlarge it. One
        // without an offset is appended even to a given block.
        if (fixedBlock && s.hasOffset) {
          if (end > block.size()) Fail(fileAt_[i], "the sound does not fit the sample block at its offset");
        } else if (end > block.size()) {
          block.resize(end);
        }
        std::copy(samples.begin(), samples.end(), block.begin() + s.entry.offset);
      }
    }
    std::set<std::string> seen;
    // A second pass, since an entry without a file may name bytes that a later sound brings in.
    // The ranges can be judged only when the block has its final size.
    for (const SoundEntry& s : sounds_) {
      if (s.entry.name.empty()) continue;
      // An empty block counts as one byte, in line with the upper bound of 0 stored for it below,
      // which is also the bound of a block of one byte.
      const size_t blockBytes = std::max<size_t>(block.size(), 1);
      // The signs are tested first so that the casts cannot wrap. The sum is taken in size_t
      // because two large 32-bit values could overflow an int32_t.
      if (s.entry.offset < 0 || s.entry.length < 0 ||
          static_cast<size_t>(s.entry.offset) + static_cast<size_t>(s.entry.length) > blockBytes) {
        Fail(s.at, "the bytes of sound \"" + Utf8Of(s.entry.name) + "\" lie outside the sample block of " +
                       std::to_string(blockBytes) + " bytes");
      }
      if (!seen.insert(s.entry.name).second) {
        Warn(s.at, "sound \"" + Utf8Of(s.entry.name) + "\" is defined twice; the loader keeps the first");
      } else if (s.entry.length < 2) {
        Warn(s.at, "sound \"" + Utf8Of(s.entry.name) + "\" has " +
                       (s.entry.length == 1 ? std::string("1 byte") : std::to_string(s.entry.length) + " bytes") +
                       ", less than one sample; the loader skips it");
      }
    }
    // Nameless and doubled entries are stored too, in source order; the checks above only warn
    // about doubles or skip what has no name.
    for (const SoundEntry& s : sounds_) info.Sounds.push_back(s.entry);
    if (!info.Sounds.empty()) {
      auto owned = std::make_shared<std::vector<uint8_t>>(std::move(block));
      // The size comes from the new owner, since the block has just been moved from.
      const size_t n = owned->size();
      info.SampleData = SampleBytes{owned, 0, n};
      // The bound is inclusive: a block of 1100 bytes has the upper bound 1099. The empty block is
      // set apart because n - 1 would wrap.
      info.SampleUpper = static_cast<int32_t>(n == 0 ? 0 : n - 1);
    } else if (fixedBlock) {
      Warn(sampleBlock_->source().begin, "a sample block without sounds is not written");
    }
  }

  // ---- whole-table checks

  void Warn(toml::source_position at, const std::string& what) {
    out_.Warnings.push_back(Where(at) + ": warning: " + what);
  }

  void Check() {
    const TableInfo& info = out_.Info;
    std::set<std::string> defined;
    for (const TableSound& s : info.Sounds) {
      if (!s.name.empty()) defined.insert(s.name);
    }
    std::set<std::string> used;
    for (const SoundRef& r : refs_) {
      if (r.name.empty()) continue;
      const std::string key = r.exact ? r.name : TableSoundKey(r.name);
      // Both spellings count as used, so a sound defined under either one escapes the unused
      // warning below.
      used.insert(r.name);
      used.insert(key);
      // A reference is met by its whole name or its key, or excused by missingSounds. That list is
      // compared with the name as written, not with its key.
      if (!defined.count(r.name) && !defined.count(key) && !missing_.count(r.name)) {
        Fail(r.at, "sound \"" + Utf8Of(r.name) + "\" (" + r.what + ") is used but not defined in [[sounds]]");
      }
    }
    for (size_t i = 0; i < sounds_.size(); ++i) {
      const std::string& name = sounds_[i].entry.name;
      // Names starting with "desc_" are exempt, since no reference in the source is expected for
      // them to be kept without a warning.
      if (!name.empty() && !used.count(name) && !name.starts_with("desc_")) {
        Warn(sounds_[i].at, "sound \"" + Utf8Of(name) + "\" is defined but nothing uses it");
      }
    }
    bool start = false, drain = false;
    for (int x = 0; x < GridSize; ++x) {
      for (int y = 0; y < GridSize; ++y) {
        const Cell& c = At(x, y);
        const toml::source_position at = cellAt_[static_cast<size_t>(x + GridSize * y)];
        const std::string cell = "cell (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        if (c.Is(CellKind::FlipperZone)) {
          namespace zone = param::FlipperZone;
          const int32_t pair = c.params[zone::KeyPair];
          // The named parameter is already limited by ParamValue, but the same value given through
          // params takes any 32-bit number, so the finished cell is tested here.
          if (pair < 0 || pair >= KeyPairCount) {
            Fail(at, "the FlipperZone at " + cell + " has key pair " + std::to_string(pair) + ", outside 0..16");
          }
          if (c.params[zone::KeyA] == 0 && c.params[zone::KeyB] == 0) {
            Warn(at, "the FlipperZone at " + cell + " has no key (keyA and keyB are 0)");
          }
        }
        if (c.Is(CellKind::BallStart)) {
          start = true;
          const int32_t heading = c.params[param::BallStart::Heading];
          // The code 8 stands for "drawn" and is passed over. For the others the heading worked
          // out by StartHeading is tested, since params can hold a code that the named form would
          // refuse.
          if (heading != 8 && (StartHeading(c) < 0 || StartHeading(c) > 255)) {
            Fail(at, "the BallStart at " + cell + " has heading code " + std::to_string(heading) + ", outside -1..14");
          }
        }
        if (c.Is(CellKind::Drain)) drain = true;
      }
    }
    const toml::source_position top{1, 1};
    if (!start) Warn(grid_ ? grid_->source().begin : top, "the table has no BallStart: the ball is served from (0, 0)");
    if (!drain) Warn(grid_ ? grid_->source().begin : top, "the table has no Drain: a ball is never lost");
    for (int w = 0; w < WordCount; ++w) {
      // Remembers the letters already looked at, so the L of "BALL" is searched and reported once.
      // Characters outside A to Z are passed over.
      std::set<char> reported;
      for (char ch : info.Words[static_cast<size_t>(w)].text) {
        if (ch < 'A' || ch > 'Z' || !reported.insert(ch).second) continue;
        bool found = false;
        for (const Cell& c : out_.Cells) {
          // A letter is lit by a cell with both the word's index and the letter's number: for word
          // 2, "CAT", the C needs a Letter cell with word 2 and letter 2.
          if (c.Is(CellKind::Letter) && c.params[param::Letter::Word] == w &&
              c.params[param::Letter::Letter] == ch - 'A') {
            found = true;
            break;
          }
        }
        if (!found) {
          Warn(wordAt_[static_cast<size_t>(w)], "word " + std::to_string(w) + " has the letter " + std::string(1, ch) +
                                                    " but no Letter cell lights it");
        }
      }
    }
  }

  // A sound's file: beside the source, else in the first sound folder that has it (where the
  // build renders a table's sounds from their recipes).
  std::shared_ptr<const std::vector<uint8_t>> ReadSoundFile(const std::string& name) const {
    // The source's own folder wins over the sound folders, and these are tried in the order given.
    // Null means none of them has the file.
    if (auto bytes = read_(path_.parent_path() / name)) return bytes;
    for (const std::filesystem::path& folder : soundFolders_) {
      if (auto bytes = read_(folder / name)) return bytes;
    }
    return nullptr;
  }

  // Lists the folders searched, for the message about a missing sound. It is empty when there were
  // none, as the file name alone then says enough.
  std::string SoundFoldersNote() const {
    if (soundFolders_.empty()) return "";
    std::string note = " (looked for beside the source and in";
    for (size_t i = 0; i < soundFolders_.size(); ++i) {
      note += (i == 0 ? " " : ", ") + soundFolders_[i].string();
    }
    return note + ")";
  }

  // The raw source text, needed only by RowStart to see what follows the grid's opening quotes.
  std::string_view text_;
  std::filesystem::path path_;
  SourceFileReader read_;
  std::vector<std::filesystem::path> soundFolders_;
  TableBuild out_;
  bool haveBalls_ = false, haveGrid_ = false;
  // This and the next three members point into the parsed tree and do not own it. The single
  // pointers stay null until Top meets their key.
  const toml::node* grid_ = nullptr;
  const toml::node* sampleBlock_ = nullptr;
  const toml::table* legend_ = nullptr;
  std::vector<const toml::table*> cellEntries_;
  std::vector<SoundEntry> sounds_;
  // Where each sound's file was named, by the sound's index in sounds_. Sounds without a file have
  // no entry.
  std::map<size_t, toml::source_position> fileAt_;
  std::vector<SoundRef> refs_;
  std::set<std::string> missing_;
  // Where each cell was last given, for messages: its character in the grid, or the "at" of the
  // latest [[cell]] for it.
  std::array<toml::source_position, CellCount> cellAt_{};
  std::array<toml::source_position, WordCount> wordAt_{};
};

}  // namespace

std::optional<int16_t> KindByName(std::string_view name) {
  // Goes through the kinds from 0 up and returns the first whose name is equal, case included. It
  // is the reverse of KindName, so the names live in one place.
  for (int16_t k = 0; k < KindCount; ++k) {
    if (KindName(k) == name) return k;
  }
  return std::nullopt;
}

std::string KeyNameOf(int code) {
  // The reverse of KeyCodeByName, built on the first call by asking for the code of each candidate
  // name. It can give only names on this list; a code that none of them has stays empty.
  static const std::array<std::string, 256> names = [] {
    std::array<std::string, 256> n;
    std::vector<std::string> candidates = {"Escape", "Enter",  "Space",  "Tab",    "Up",   "Down",  "Left",
                                           "Right",  "Home",   "End",    "PgUp",   "PgDn", "Insert", "Delete",
                                           "LCtrl",  "RCtrl",  "LShift", "RShift", "LAlt", "RAlt"};
    for (int i = 1; i <= 12; ++i) candidates.push_back("F" + std::to_string(i));
    for (char c = 'A'; c <= 'Z'; ++c) candidates.emplace_back(1, c);
    for (int i = 0; i <= 9; ++i) candidates.push_back("Digit" + std::to_string(i));
    for (int i = 0; i <= 9; ++i) candidates.push_back("KP" + std::to_string(i));
    for (const std::string& name : candidates) {
      // The first candidate for a code keeps it, so the order of the list decides which name is
      // shown when two share a code. A candidate the platform does not know is left out.
      if (auto c = platform::KeyCodeByName(name); c && n[*c].empty()) n[*c] = name;
    }
    return n;
  }();
  // Codes outside 0..255 give an empty string, the same as a code without a name.
  return code >= 0 && code < 256 ? names[static_cast<size_t>(code)] : std::string();
}

SourceBuildResult BuildTableSource(std::string_view text, const std::filesystem::path& sourcePath,
                                   const SourceFileReader& read,
                                   const std::vector<std::filesystem::path>& soundFolders) {
  // Made before the text is parsed because its Where also formats the position of a syntax error.
  // At this point it holds no pointer into the tree.
  Builder b(text, sourcePath, read, soundFolders);
  std::variant<toml::table, TomlError> root = ParseToml(text, sourcePath.string());
  if (const auto* e = std::get_if<TomlError>(&root)) return SourceError{b.Where(e->at) + ": " + e->description};
  try {
    // The tree stays in root while Run works, which its kept node pointers need. Only a Failure
    // becomes a SourceError; other exceptions pass on to the caller.
    return b.Run(std::get<toml::table>(root));
  } catch (const Failure& f) {
    return SourceError{b.Where(f.at) + ": " + f.what};
  }
}

// Reads the aiming targets without building the table: the rest of the source must be valid TOML
// but is not checked, and the names are not compared with the sounds. A source without the key
// gives an empty list, which is no error.
std::variant<std::vector<std::string>, SourceError> ReadAimTargets(const std::filesystem::path& sourcePath) {
  auto bytes = ReadTableBytes(sourcePath);
  if (!bytes) return SourceError{sourcePath.string() + ": cannot read the table source"};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Serves only for Where, so it needs neither a reader nor sound folders.
  Builder b(text, sourcePath, {}, {});
  std::variant<toml::table, TomlError> root = ParseToml(text, sourcePath.string());
  if (const auto* e = std::get_if<TomlError>(&root)) return SourceError{b.Where(e->at) + ": " + e->description};
  try {
    const toml::node* node = std::get<toml::table>(root).get("aimTargets");
    return node == nullptr ? std::vector<std::string>{} : Builder::AimTargets(*node);
  } catch (const Failure& f) {
    return SourceError{b.Where(f.at) + ": " + f.what};
  }
}

SourceBuildResult BuildTableSourceFile(const std::filesystem::path& sourcePath,
                                       const std::vector<std::filesystem::path>& soundFolders) {
  auto bytes = ReadTableBytes(sourcePath);
  if (!bytes) return SourceError{sourcePath.string() + ": cannot read the table source"};
  // A view into bytes, which stays alive until the build has returned. The empty reader passed
  // below makes the builder read sound files from disk.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return BuildTableSource(text, sourcePath, {}, soundFolders);
}

}  // namespace zem
