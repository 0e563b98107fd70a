// Account passwords: yescrypt hashes through libxcrypt, checked in constant time.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zemboard {

// A fresh salted yescrypt hash of the password ("$y$…").
std::string HashPassword(const std::string& password);

// True when `password` hashes to `stored`. A missing account is checked against a dummy hash,
// so a wrong name costs as long as a wrong password.
bool CheckPassword(const std::string& password, const std::optional<std::string>& stored);

// Remembers the logins that passed the slow check, as a keyed digest of the password (HMAC-SHA-256
// under a key made at start), so a game posting again costs microseconds instead of a yescrypt
// run. A login is remembered only against the stored hash it passed with: a new password
// forgets it.
class LoginCache {
public:
  LoginCache();
  ~LoginCache();
  // True when the password is right for an account whose stored hash is `stored`.
  bool Check(const std::string& name, const std::string& password, const std::optional<std::string>& stored);
  // The two halves of Check, for a caller that runs the slow check itself (in a bounded slot):
  // true when this login passed before against `stored` (microseconds, no yescrypt run) ...
  bool Known(const std::string& name, const std::string& password, const std::optional<std::string>& stored);
  // ... and, after CheckPassword passed, remembering it.
  void Remember(const std::string& name, const std::string& password, const std::string& stored);

private:
  struct Entry {
    std::string storedHash;
    std::string digest;
  };
  std::string Digest(const std::string& name, const std::string& password) const;
  unsigned char key_[32];
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// Account names: 1 to 64 letters, digits, ".", "_" or "-".
bool IsAccountName(std::string_view name);

// A password a login may carry: no NUL or other control character (C0 or DEL), at most 1024 bytes.
bool IsPasswordText(std::string_view password);

// The bytes of a Base64 text (its trailing "=" may be left out), or nothing when it holds a
// character outside the alphabet or decodes to a NUL byte.
std::optional<std::string> DecodeBase64(std::string_view text);

} // namespace zemboard
