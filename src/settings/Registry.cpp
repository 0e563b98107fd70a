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
#include <pwd.h>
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

#include "platform/Journal.h"
#include "platform/Platform.h"
#include "platform/Trace.h"
#include "program/Program.h"
#include "settings/StoreFormat.h"

namespace zem {

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t NoFile = static_cast<uintmax_t>(-1);

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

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

namespace {

std::string ErrorText(int err) { return std::strerror(err); }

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

// What came of a look at or a change of the file, passed through the journal: kept when the run is
// journalled, and the session's when it is replayed (a replay's store is a file of its own, in
// another folder, which saves where the player's could not).
void ThroughJournal(Program& p, std::string& outcome) {
  if (p.Platform.Journalled()) p.Platform.Outside(outcome);
}

// Reads the file into Values when it changed since it was last seen (not while memory holds what
// the file could not take).
void Refresh(Program& p) {
  SettingsState& s = p.Settings;
  if (s.UnsavedChanges) return;
  const fs::path file = SettingsFile(p);
  fs::file_time_type time{};
  uintmax_t size = Stat(file, time);
  bool changed = !(s.Loaded && size == s.SeenSize && (size == NoFile || time == s.SeenTime));
  // A journalled run keeps what it found of the file (whether it changed, whether there is one,
  // its text less any password); a replay takes that from the journal instead of its own store.
  const bool journalled = p.Platform.Journalled();
  if (journalled) {
    std::string found = changed ? (size == NoFile ? "none" : "changed") : "same";
    p.Platform.Outside(found);
    changed = found != "same";
    if (found == "none") size = NoFile;
  }
  if (!changed) return;
  if (!s.Loaded) RemoveStaleTemporaries(file);

  s.Values.clear();
  s.Loaded = true;
  s.SeenSize = size;
  s.SeenTime = time;
  if (size == NoFile) return;

  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  bool unreadable = !in && !in.eof();
  if (journalled) {
    // Never a password: the replay plays with the file as the journal's header gives it.
    std::string read = unreadable ? "unreadable" : "read " + platform::WithoutPasswords(text.str());
    p.Platform.Outside(read);
    unreadable = !read.starts_with("read ");
    text.str(unreadable ? std::string() : read.substr(5));
  }
  if (unreadable) {
    // Not ours to replace: what it holds may still be good once it can be read again.
    s.KeepFile = true;
    s.UnsavedChanges = true;
    if (!s.BrokenReported) {
      s.BrokenReported = true;
      std::string shown = file.string();
      ThroughJournal(p, shown);
      p.Platform.MessageBox(platform::Message{
          "The settings file " + shown +
              " cannot be read; the game uses its default settings and leaves the file as it is.",
          "The settings file cannot be read. The game uses its default settings, and leaves the file as it is.",
          platform::MessageTopic::Game});
    }
    return;
  }

  std::string error;
  if (!ParseStore(text.str(), file.string(), s.Values, error)) {
    s.Values.clear();
    const fs::path aside = BrokenName(file);
    std::error_code ec;
    fs::rename(file, aside, ec);
    s.SeenSize = Stat(file, s.SeenTime);
    // "moved NAME" or "kept REASON": the name has the date in it.
    std::string moved = ec ? "kept " + ec.message() : "moved " + aside.filename().string();
    ThroughJournal(p, moved);
    const bool kept = !moved.starts_with("moved ");
    const std::string movedDetail = moved.substr(std::min<size_t>(moved.find(' ') + 1, moved.size()));
    if (kept) {
      // A file that stays where it is is kept as the player left it.
      s.KeepFile = true;
      s.UnsavedChanges = true;
    }
    if (!s.BrokenReported) {
      s.BrokenReported = true;
      std::string shown = file.string();
      ThroughJournal(p, shown);
      platform::Message message;
      message.text = "The settings file " + shown + " is damaged (" + error + "). ";
      if (kept) {
        message.text += "It could not be moved aside (" + movedDetail + ").";
        message.spoken = "The settings file is damaged, and could not be moved aside.";
      } else {
        message.text += "It was moved aside to " + movedDetail + ".";
        message.spoken = "The settings file is damaged. It was moved aside.";
      }
      message.text += " The game uses its default settings.";
      message.spoken += " The game uses its default settings.";
      p.Platform.MessageBox(message);
    }
  }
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
      if (n == 0) errno = EIO;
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
  if (s.KeepFile) {
    s.UnsavedChanges = true;
    return;
  }
  const fs::path file = SettingsFile(p);
  const std::string text = RenderStore(s.Values, SettingsApplication);
  std::string reason;
  bool ok = true;
  SettingsValues check;
  std::string error;
  if (!ParseStore(text, file.string(), check, error) || check != s.Values) {
    // Never replace a good store with one that would not read back as it is meant.
    ok = false;
    reason = "the settings could not be put in TOML form (" + (error.empty() ? "they read back otherwise" : error) + ")";
  }
  if (ok) ok = ReplaceFile(file, text, reason);
  std::string saved = ok ? "saved" : "failed " + reason;
  ThroughJournal(p, saved);
  ok = saved == "saved";
  if (!ok) reason = saved.substr(std::min<size_t>(7, saved.size()));
  if (ok) {
    s.UnsavedChanges = false;
    s.SeenSize = Stat(file, s.SeenTime);
    return;
  }
  s.UnsavedChanges = true;
  if (!s.WriteFailReported) {
    s.WriteFailReported = true;
    p.Platform.MessageBox(platform::Message{
        "The settings cannot be saved: " + reason + ". The game goes on; changes last until it ends.",
        "The settings cannot be saved. The game goes on, and changes last until it ends.",
        platform::MessageTopic::Game});
  }
}

// Changes one value in memory and traces the write; Persist saves it. A password (the score
// board's) is a secret: the trace says it was written, never what it is.
void SetValue(Program& p, const std::string& section, const std::string& key,
              const std::string& value) {
  p.Settings.Values[StoreText(section)][StoreText(key)] = StoreText(value);
  const std::string shown = key == "Password" ? "(hidden)" : value;
  p.Platform.Log("settings", platform::Trace::OneLine(section + " " + key + " " + shown));
}


}  // namespace

fs::path SettingsFile(Program& p) {
  if (!p.Settings.StorePath.empty()) return p.Settings.StorePath;
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      const passwd* user = getpwuid(getuid());
      home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
    }
    base = fs::path(home) / ".config";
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
  WriteSettings(p, {{section, key, value}});
}

void RemoveSetting(Program& p, const std::string& section, const std::string& key) {
  Refresh(p);
  const auto s = p.Settings.Values.find(StoreText(section));
  if (s == p.Settings.Values.end()) return;
  const auto k = s->second.find(StoreText(key));
  if (k == s->second.end()) return;
  s->second.erase(k);
  if (s->second.empty()) p.Settings.Values.erase(s);
  p.Platform.Log("settings", platform::Trace::OneLine(section + " " + key + " (removed)"));
  Persist(p);
}

void RemoveSection(Program& p, const std::string& section) {
  Refresh(p);
  const auto s = p.Settings.Values.find(StoreText(section));
  if (s == p.Settings.Values.end()) return;
  for (const auto& [key, value] : s->second) {
    p.Platform.Log("settings", platform::Trace::OneLine(section + " " + key + " (removed)"));
  }
  p.Settings.Values.erase(s);
  Persist(p);
}

void WriteSettings(Program& p, const std::vector<SettingWrite>& writes) {
  Refresh(p);
  for (const SettingWrite& w : writes) SetValue(p, w.section, w.key, w.value);
  Persist(p);  // one replacement of the file for the whole set
}

}  // namespace zem
