// The settings store: one TOML file per user, every value a text, sections as tables.
//
// The file is read into SettingsState::Values the first time a value is needed and again whenever
// its size or modification time changed since. Each write changes Values and then replaces the
// whole file: the new text goes to "settings.toml.<pid>.tmp" in the same folder, is synced, and is
// renamed over the old file, and the folder is synced. A kill at any moment therefore leaves either
// the old file or the new one. A write that cannot reach the file leaves memory as the truth for the
// rest of the run (the next successful write saves everything).
#include "settings/Registry.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#include <toml++/toml.h>

#include "platform/Trace.h"
#include "shell/Program.h"

namespace zem {

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t NoFile = static_cast<uintmax_t>(-1);

// The personal high score transform's constants: stored = (score + A) * B - C.
constexpr double ScoreOffset = 7919.0;   // A
constexpr double ScoreFactor = 4099.0;   // B
constexpr double ScoreShift = 104729.0;  // C

// TOML holds UTF-8 only, while table names come from table files byte for byte. A text that is not
// valid UTF-8 is stored as if it were Latin-1; keys are turned the same way on every read and
// write, so a table finds its own values again.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    const uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

std::string StoreText(std::string_view s) {
  if (IsUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() * 2);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// Whole decimal text within [low, high], else fallback.
int64_t ParseWhole(const std::string& text, int64_t low, int64_t high, int64_t fallback) {
  const std::string t = Trim(text);
  int64_t v = 0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, v);
  if (t.empty() || ec != std::errc{} || ptr != end || v < low || v > high) return fallback;
  return v;
}

// "True" / "False" (any case), or a whole number (0 false); else fallback.
bool ParseBool(const std::string& text, bool fallback) {
  std::string t = Trim(text);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "true") return true;
  if (t == "false") return false;
  int64_t v = 0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, v);
  if (t.empty() || ec != std::errc{} || ptr != end) return fallback;
  return v != 0;
}

// Decimal text as a finite 64-bit float; fallback when it is not one.
double ParseNumber(const std::string& text, double fallback) {
  const std::string t = Trim(text);
  if (t.empty()) return fallback;
  double v = 0.0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, v, std::chars_format::general);
  if (ec != std::errc{} || ptr != end || !std::isfinite(v)) return fallback;
  return v;
}

std::string BoolText(bool b) { return b ? "True" : "False"; }

// A whole 64-bit float as plain decimal text (no exponent).
std::string WholeText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string ErrorText(int err) { return std::strerror(err); }

// The value of a TOML node as the store's text (a hand-edited number or Boolean reads as its text).
bool NodeText(const toml::node& node, std::string& out) {
  if (const auto* s = node.as_string()) {
    out = s->get();
    return true;
  }
  if (const auto* i = node.as_integer()) {
    out = std::to_string(i->get());
    return true;
  }
  if (const auto* b = node.as_boolean()) {
    out = BoolText(b->get());
    return true;
  }
  if (const auto* f = node.as_floating_point()) {
    std::ostringstream os;
    os << f->get();
    out = os.str();
    return true;
  }
  return false;
}

// The name for a store moved aside: "settings.toml.broken-<date>", numbered when taken.
fs::path BrokenName(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d-%H%M%S", &local);
  fs::path name = file;
  name += std::string(".broken-") + date;
  std::error_code ec;
  for (int n = 2; fs::exists(name, ec) && n < 1000; ++n) {
    name = file;
    name += std::string(".broken-") + date + "-" + std::to_string(n);
  }
  return name;
}

// Removes the temporary files that writers killed mid-write left behind (their process is gone).
void RemoveStaleTemporaries(const fs::path& file) {
  std::error_code ec;
  const std::string prefix = file.filename().string() + ".";
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    const std::string pidText = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const int64_t pid = ParseWhole(pidText, 1, std::numeric_limits<pid_t>::max(), 0);
    if (pid == 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
      std::error_code removeError;
      fs::remove(it->path(), removeError);
    }
  }
}

// The file's size and modification time, or NoFile.
uintmax_t Stat(const fs::path& file, fs::file_time_type& time) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return NoFile;
  time = fs::last_write_time(file, ec);
  return ec ? NoFile : size;
}

// Reads the file into Values when it changed since it was last seen (not while memory holds what
// the file could not take).
void Refresh(Program& p) {
  SettingsState& s = p.Settings;
  if (s.UnsavedChanges) return;
  const fs::path file = SettingsFile(p);
  fs::file_time_type time{};
  const uintmax_t size = Stat(file, time);
  if (s.Loaded && size == s.SeenSize && (size == NoFile || time == s.SeenTime)) return;
  if (!s.Loaded) RemoveStaleTemporaries(file);

  s.Values.clear();
  s.Loaded = true;
  s.SeenSize = size;
  s.SeenTime = time;
  if (size == NoFile) return;

  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    // Not ours to replace: what it holds may still be good once it can be read again.
    s.KeepFile = true;
    s.UnsavedChanges = true;
    if (!s.BrokenReported) {
      s.BrokenReported = true;
      p.Platform.MessageBox("The settings file " + file.string() +
                            " cannot be read; the game uses its default settings and leaves the file as it is.");
    }
    return;
  }

  toml::table root;
  try {
    root = toml::parse(text.str(), file.string());
  } catch (const toml::parse_error& error) {
    const fs::path aside = BrokenName(file);
    std::error_code ec;
    fs::rename(file, aside, ec);
    s.SeenSize = Stat(file, s.SeenTime);
    if (ec) {
      // A file that stays where it is is kept as the player left it.
      s.KeepFile = true;
      s.UnsavedChanges = true;
    }
    if (!s.BrokenReported) {
      s.BrokenReported = true;
      std::ostringstream message;
      message << "The settings file " << file.string() << " is damaged (line "
              << error.source().begin.line << ": " << error.description() << "). ";
      if (ec) {
        message << "It could not be moved aside (" << ec.message() << ").";
      } else {
        message << "It was moved aside to " << aside.filename().string() << ".";
      }
      message << " The game uses its default settings.";
      p.Platform.MessageBox(message.str());
    }
    return;
  }

  for (const auto& [sectionName, sectionNode] : root) {
    const toml::table* section = sectionNode.as_table();
    if (section == nullptr) continue;
    SettingsSection& target = s.Values[std::string(sectionName.str())];
    for (const auto& [keyName, valueNode] : *section) {
      std::string value;
      if (NodeText(valueNode, value)) target[std::string(keyName.str())] = value;
    }
  }
}

// A TOML basic string: quotes, backslashes and control characters escaped, the rest (valid UTF-8)
// as it is.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// A key as TOML writes it: bare when it can be, quoted otherwise.
std::string KeyText(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) != 0 || c == '_' || c == '-';
  });
  return bare ? std::string(key) : Quoted(key);
}

// The store's text for Values: one table per section, every value a string.
std::string Render(const SettingsState& s) {
  std::string out = std::string("# ") + SettingsApplication + " settings. Every value is a text.\n";
  for (const auto& [sectionName, keys] : s.Values) {
    out += "\n[" + KeyText(sectionName) + "]\n";
    for (const auto& [key, value] : keys) out += KeyText(key) + " = " + Quoted(value) + "\n";
  }
  return out;
}

// Writes text to file through a synced temporary file renamed over it; false with the reason.
bool ReplaceFile(const fs::path& file, const std::string& text, std::string& reason) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    reason = "cannot create the folder " + file.parent_path().string() + ": " + ec.message();
    return false;
  }
  fs::path temporary = file;
  temporary += "." + std::to_string(getpid()) + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = "cannot create " + temporary.string() + ": " + ErrorText(errno);
    return false;
  }
  const char* data = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (!ok || fsync(fd) != 0) {
    reason = "cannot write " + temporary.string() + ": " + ErrorText(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  if (close(fd) != 0) {
    reason = "cannot write " + temporary.string() + ": " + ErrorText(errno);
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    reason = "cannot replace " + file.string() + ": " + ErrorText(errno);
    unlink(temporary.c_str());
    return false;
  }
  const int dir = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// Saves Values to the file; on failure the player is told once and memory stays the truth.
void Persist(Program& p) {
  SettingsState& s = p.Settings;
  const fs::path file = SettingsFile(p);
  const std::string text = Render(s);
  std::string reason;
  bool ok = true;
  if (s.KeepFile) {
    s.UnsavedChanges = true;
    return;
  }
  try {
    (void)toml::parse(text);  // never replace a good store with one that would not read back
  } catch (const toml::parse_error& error) {
    ok = false;
    reason = "the settings could not be put in TOML form (" + std::string(error.description()) + ")";
  }
  if (ok) ok = ReplaceFile(file, text, reason);
  if (ok) {
    s.UnsavedChanges = false;
    s.SeenSize = Stat(file, s.SeenTime);
    return;
  }
  s.UnsavedChanges = true;
  if (!s.WriteFailReported) {
    s.WriteFailReported = true;
    p.Platform.MessageBox("The settings cannot be saved: " + reason +
                          ". The game goes on; changes last until it ends.");
  }
}

// Changes one value in memory and traces the write; Persist saves it.
void SetValue(Program& p, const std::string& section, const std::string& key,
              const std::string& value) {
  p.Settings.Values[StoreText(section)][StoreText(key)] = StoreText(value);
  p.Platform.Log("settings", platform::Trace::OneLine(section + " " + key + " " + value));
}

std::string Digit(int i) { return std::to_string(i); }

}  // namespace

fs::path SettingsFile(Program& p) {
  if (!p.Settings.StorePath.empty()) return p.Settings.StorePath;
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr && *home != '\0' ? home : ".") / ".config";
  }
  return base / "zem-pinball" / "settings.toml";
}

std::string ReadSetting(Program& p, const std::string& section, const std::string& key,
                        const std::string& fallback) {
  Refresh(p);
  const auto s = p.Settings.Values.find(StoreText(section));
  if (s == p.Settings.Values.end()) return fallback;
  const auto k = s->second.find(StoreText(key));
  return k == s->second.end() ? fallback : k->second;
}

void WriteSetting(Program& p, const std::string& section, const std::string& key,
                  const std::string& value) {
  Refresh(p);
  SetValue(p, section, key, value);
  Persist(p);
}

std::string TableKey(Program& p) {
  return p.Table.Info.tableCode.empty() ? p.Table.Info.title : p.Table.Info.tableCode;
}

void LoadSettings(Program& p) {
  SettingsState& s = p.Settings;
  const std::string table = TableKey(p);
  s.MessageID = ReadSetting(p, "Message", "MessageID", "0");
  s.MessageWaiting = static_cast<int16_t>(
      ParseWhole(ReadSetting(p, "Message", "MessageWaiting", "0"), INT16_MIN, INT16_MAX, 0));
  s.Message = ReadSetting(p, "Message", "Message", "");
  p.Game.GameMode = static_cast<uint8_t>(ParseWhole(ReadSetting(p, "GameMode", table, "0"), 0, 255, 0));
  p.Game.GameSpeed = static_cast<uint8_t>(ParseWhole(ReadSetting(p, "GameSpeed", table, "0"), 0, 255, 0));
  for (int i = 0; i < 10; ++i) {
    s.SBInitials[i] = ReadSetting(p, table, Digit(i) + "SBInitials", "");
    s.SBScore[i] = ReadSetting(p, table, Digit(i) + "SBScore", "");
    s.SBPoster[i] = ReadSetting(p, table, Digit(i) + "SBPoster", "");
  }
}

void SaveSettings(Program& p) {
  SettingsState& s = p.Settings;
  const std::string table = TableKey(p);
  Refresh(p);
  SetValue(p, "Message", "MessageID", s.MessageID);
  SetValue(p, "Message", "MessageWaiting", std::to_string(s.MessageWaiting));
  SetValue(p, "Message", "Message", s.Message);
  SetValue(p, "GameMode", table, std::to_string(p.Game.GameMode));
  SetValue(p, "GameSpeed", table, std::to_string(p.Game.GameSpeed));
  for (int i = 0; i < 10; ++i) {
    SetValue(p, table, Digit(i) + "SBInitials", s.SBInitials[i]);
    SetValue(p, table, Digit(i) + "SBScore", s.SBScore[i]);
    SetValue(p, table, Digit(i) + "SBPoster", s.SBPoster[i]);
  }
  Persist(p);  // one replacement of the file for the whole set
}

int32_t ReadPersonalHighScore(Program& p) {
  const std::string table = TableKey(p);
  const double decoded = DecodeScore(ParseNumber(ReadSetting(p, "PHS", table, "0"), 0.0));
  p.Settings.StoredHighScoreFlag = ParseBool(ReadSetting(p, "PHSF", table, "False"), false) ? True16 : False16;
  if (!(decoded >= INT32_MIN && decoded <= INT32_MAX)) return 0;  // no whole 32-bit score
  return static_cast<int32_t>(decoded);
}

void ResetPersonalHighScore(Program& p) {
  SaveSettings(p);
  WriteSetting(p, "PHS", TableKey(p), WholeText(EncodeScore(0)));
}

void WritePersonalHighScore(Program& p, int32_t score, bool overLimit) {
  const std::string table = TableKey(p);
  Refresh(p);
  SetValue(p, "PHS", table, WholeText(EncodeScore(score)));
  SetValue(p, "PHSF", table, BoolText(overLimit));
  Persist(p);
}

int16_t ReadAmbienceVolume(Program& p) {
  return static_cast<int16_t>(ParseWhole(ReadSetting(p, "AMB", TableKey(p), "0"), INT16_MIN, INT16_MAX, 0));
}

void WriteAmbienceVolume(Program& p, int16_t volume) {
  WriteSetting(p, "AMB", TableKey(p), std::to_string(volume));
}

double EncodeScore(double x) {
  if (x <= 0) return 0;
  return (x + ScoreOffset) * ScoreFactor - ScoreShift;
}

double DecodeScore(double y) {
  if (!(y > 0)) return 0;
  const double r = (y + ScoreShift) / ScoreFactor - ScoreOffset;
  if (!std::isfinite(r) || r != std::trunc(r)) return 0;
  return r;
}

}  // namespace zem
