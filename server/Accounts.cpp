/*
 * Hashes and checks account passwords, and keeps successful logins in memory so that a repeat can
 * skip the slow hash. LoginCache::Check asks Known first, then CheckPassword, and calls Remember
 * only after that passes; a caller may run the same steps itself in that order. Entries sit under
 * one mutex and are keyed with random bytes drawn for each cache object, so they are of no use to
 * another one. The last functions judge and decode login text before it is checked.
 */
#include "Accounts.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace zemboard {

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // The prefix picks yescrypt, a count of 0 its default cost, and the null pointer has the library
  // draw the random bytes itself.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt))
    throw std::runtime_error("cannot make a password salt");
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), salt, data.get());
  if (!hash || hash[0] == '*') throw std::runtime_error("cannot hash the password");
  // The hash points into data, so it is copied before data is wiped.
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
    // Gathers the differences of all bytes instead of stopping at the first, so the time does not
    // tell how much matched.
    for (size_t i = 0; i < against.size(); ++i) diff |= static_cast<unsigned char>(hash[i] ^ against[i]);
    same = diff == 0;
  }
  explicit_bzero(data.get(), sizeof(crypt_data));
  // Without has_value, the dummy's own password would pass for a missing account.
  return same && stored.has_value();
}

LoginCache::LoginCache() {
  if (RAND_bytes(key_, sizeof key_) != 1) throw std::runtime_error("cannot make a random key");
}

LoginCache::~LoginCache() { OPENSSL_cleanse(key_, sizeof key_); }

std::string LoginCache::Digest(const std::string& name, const std::string& password) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The NUL keeps the two parts apart: "ab" with "c" and "a" with "bc" give different messages, as
  // long as neither part holds a NUL.
  std::string message = name + '\0' + password;
  HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(message.data()), message.size(), out,
       &length);
  OPENSSL_cleanse(message.data(), message.size());
  return std::string(reinterpret_cast<char*>(out), length);
}

bool LoginCache::Known(const std::string& name, const std::string& password, const std::optional<std::string>& stored) {
  if (!stored) return false;
  std::string digest = Digest(name, password);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  // An entry counts only while the account still has the hash it passed with; after a password
  // change it fails here until Remember replaces it.
  return it != entries_.end() && it->second.storedHash == *stored && it->second.digest.size() == digest.size() &&
         CRYPTO_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0;
}

void LoginCache::Remember(const std::string& name, const std::string& password, const std::string& stored) {
  std::string digest = Digest(name, password);
  std::lock_guard lock(mutex_);
  entries_[name] = {stored, std::move(digest)};
}

bool LoginCache::Check(const std::string& name, const std::string& password, const std::optional<std::string>& stored) {
  if (Known(name, password, stored)) return true;
  if (!CheckPassword(password, stored)) return false;
  // stored holds a value here, since CheckPassword is false without one.
  Remember(name, password, *stored);
  return true;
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

bool IsPasswordText(std::string_view password) {
  if (password.size() > 1024) return false;
  for (char c : password)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") != std::string_view::npos) {
    return std::nullopt;
  }
  // OpenSSL decodes whole groups of four, so the last group is padded again, and the zero bytes
  // it gives for the padding are cut (a single character left over holds no whole byte).
  std::string groups(text.substr(0, text.size() % 4 == 1 ? text.size() - 1 : text.size()));
  // "YWI" has three characters, so pad is 1; "YWI=" decodes to 3 bytes, and cutting 1 leaves "ab".
  const size_t pad = (4 - groups.size() % 4) % 4;
  groups.append(pad, '=');
  std::string out(groups.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(groups.data()), static_cast<int>(groups.size()));
  OPENSSL_cleanse(groups.data(), groups.size());
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  // crypt_r reads the password as a C string and would ignore whatever follows a NUL.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

} // namespace zemboard
