#include "platform/Paths.h"

#include <optional>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// The components of a name, split at either separator, empty and "." ones dropped; nothing when a
// component would leave the folder.
std::optional<std::vector<std::string_view>> Components(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= name.size()) {
    size_t end = name.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    parts.push_back(part);
  }
  return parts;
}

// The entry of folder whose name matches part case-insensitively, the first by name; nothing when
// there is none.
std::optional<std::string> FindIgnoringCase(const fs::path& folder, std::string_view part) {
  std::error_code ec;
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsIgnoringCase(entry, part) && (!best || entry < *best)) best = std::move(entry);
  }
  return best;
}

}  // namespace

fs::path ResolveProgramPath(const fs::path& programFolder, std::string_view name) {
  std::optional<std::vector<std::string_view>> parts = Components(name);
  if (!parts) return {};

  fs::path spelled = programFolder;
  for (std::string_view part : *parts) spelled /= part;
  std::error_code ec;
  if (fs::exists(spelled, ec)) return spelled;

  // Walk the components, scanning a folder only where the exact spelling is missing. Once a folder
  // is missing the rest stays as spelled.
  fs::path found = programFolder;
  bool searching = true;
  for (std::string_view part : *parts) {
    fs::path exact = found / part;
    if (searching && !fs::exists(exact, ec)) {
      if (std::optional<std::string> match = FindIgnoringCase(found, part)) {
        found /= *match;
        continue;
      }
      searching = false;
    }
    found = std::move(exact);
  }
  return found;
}

fs::path DataFolder(const fs::path& programDir, const fs::path& installedData) {
  fs::path installed = (programDir / installedData).lexically_normal();
  std::error_code ec;
  if (!installedData.empty() && fs::is_directory(installed, ec)) return installed;
  return programDir;
}

std::string RelativeTraceName(const fs::path& programFolder, const fs::path& path) {
  fs::path relative = path.lexically_relative(programFolder);
  if (relative.empty() || *relative.begin() == "..") return path.generic_string();
  return relative.generic_string();
}

}  // namespace platform
