// Account passwords: yescrypt hashes through libxcrypt, checked in constant time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zemboard {

// A fresh salted yescrypt hash of the password ("$y$…").
std::string HashPassword(const std::string& password);

// True when `password` hashes to `stored`. A missing account is checked against a dummy hash,
// so a wrong name costs as long as a wrong password.
bool CheckPassword(const std::string& password, const std::optional<std::string>& stored);

// Account names: 1 to 64 letters, digits, ".", "_" or "-".
bool IsAccountName(std::string_view name);

} // namespace zemboard
