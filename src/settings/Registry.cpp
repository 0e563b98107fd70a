#include "settings/Registry.h"

#include "shell/Program.h"

namespace zem {

// Temporary bodies: every read answers its default and writes are kept in memory only.
std::filesystem::path SettingsFile(Program& p) { return p.Settings.StorePath; }
std::string ReadSetting(Program& p, const std::string& section, const std::string& key,
                        const std::string& fallback) {
  auto s = p.Settings.Values.find(section);
  if (s == p.Settings.Values.end()) return fallback;
  auto k = s->second.find(key);
  return k == s->second.end() ? fallback : k->second;
}
void WriteSetting(Program& p, const std::string& section, const std::string& key,
                  const std::string& value) {
  p.Settings.Values[section][key] = value;
}
std::string TableKey(Program& p) {
  return p.Table.Info.tableCode.empty() ? p.Table.Info.title : p.Table.Info.tableCode;
}
void LoadSettings(Program&) {}
void SaveSettings(Program&) {}
int32_t ReadPersonalHighScore(Program&) { return 0; }
void ResetPersonalHighScore(Program&) {}
void WritePersonalHighScore(Program&, int32_t, bool) {}
int16_t ReadAmbienceVolume(Program&) { return 0; }
void WriteAmbienceVolume(Program&, int16_t) {}
double EncodeScore(double x) { return x; }
double DecodeScore(double y) { return y; }

}  // namespace zem
