#include "Accounts.h"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace zemboard {

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt))
    throw std::runtime_error("cannot make a password salt");
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), salt, data.get());
  if (!hash || hash[0] == '*') throw std::runtime_error("cannot hash the password");
  std::string out = hash;
  explicit_bzero(data.get(), sizeof(crypt_data));
  return out;
}

bool CheckPassword(const std::string& password, const std::optional<std::string>& stored) {
  static const std::string dummy = HashPassword("not an account");
  const std::string& against = stored ? *stored : dummy;
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), against.c_str(), data.get());
  bool same = false;
  if (hash && hash[0] != '*' && std::strlen(hash) == against.size()) {
    unsigned char diff = 0;
    for (size_t i = 0; i < against.size(); ++i) diff |= static_cast<unsigned char>(hash[i] ^ against[i]);
    same = diff == 0;
  }
  explicit_bzero(data.get(), sizeof(crypt_data));
  return same && stored.has_value();
}

bool IsAccountName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

} // namespace zemboard
