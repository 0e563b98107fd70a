/*
 * Turns address text into one 16-byte form and uses it to find the client behind a chain of
 * proxies. ParseIp gives IPv4 and IPv6 the same byte layout, so ParseNetwork and InNetwork serve
 * both with one piece of code. ClientAddress reads the forwarded list only when the connecting
 * peer is in the proxy list, since otherwise the sender could claim any address. LimitKey reduces
 * an address to the text it is counted under. TrustedProxies has no lock of its own, so Add must
 * not overlap lookups.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace zemboard {
namespace {

constexpr uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool IsMapped(const IpBytes& b) { return std::memcmp(b.data(), MappedPrefix, 12) == 0; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whole bytes are compared while 8 or more bits remain, then one partial byte: prefix 108 compares
// 13 bytes, and the 4 bits left give the mask 0xF0. Prefix 0 compares nothing and matches every
// address.
bool InNetwork(const IpBytes& address, const IpNetwork& net) {
  int bits = net.prefix;
  for (size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((address[i] & mask) != (net.bytes[i] & mask)) return false;
  }
  return true;
}

} // namespace

std::optional<IpBytes> ParseIp(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string s(text);
  IpBytes out{};
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    std::memcpy(out.data(), MappedPrefix, 12);
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

std::optional<IpNetwork> ParseNetwork(std::string_view text) {
  std::string_view address = text;
  std::optional<int> bits;
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    address = text.substr(0, slash);
    std::string_view digits = text.substr(slash + 1);
    int value = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || digits.size() > 3 || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    bits = value;
  }
  auto ip = ParseIp(address);
  if (!ip) return std::nullopt;
  const bool v4 = address.find(':') == std::string_view::npos;
  const int most = v4 ? 32 : 128;
  if (bits && (*bits < 0 || *bits > most)) return std::nullopt;
  // An IPv4 prefix is moved past the 96 mapped bits, so /8 becomes 104. Without BITS the network
  // is the single address.
  return IpNetwork{*ip, (v4 ? 96 : 0) + bits.value_or(most)};
}

bool TrustedProxies::Add(std::string_view network) {
  auto net = ParseNetwork(network);
  if (!net) return false;
  networks_.push_back(*net);
  return true;
}

bool TrustedProxies::Contains(std::string_view address) const {
  auto ip = ParseIp(Trim(address));
  if (!ip) return false;
  for (const auto& net : networks_)
    if (InNetwork(*ip, net)) return true;
  return false;
}

std::string ClientAddress(std::string_view peer, std::string_view forwardedFor, const TrustedProxies& proxies) {
  if (proxies.empty() || !proxies.Contains(peer)) return std::string(peer);
  std::string_view chosen = peer;
  std::string_view rest = forwardedFor;
  // Walks from the right, the end the nearest proxy appends to. With entries A, B, C where only C
  // is a proxy, C and then B are read and B is returned; A, which the client could have written
  // itself, is never looked at.
  while (!rest.empty()) {
    const size_t comma = rest.rfind(',');
    const std::string_view entry = Trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(0, comma);
    if (entry.empty()) continue;
    if (!ParseIp(entry)) break;  // not an address: the hop that passed it on is what we know
    chosen = entry;
    if (!proxies.Contains(entry)) break;
  }
  return std::string(chosen);
}

std::string LimitKey(std::string_view address) {
  auto ip = ParseIp(address);
  if (!ip) return std::string(address);
  char text[INET6_ADDRSTRLEN];
  if (IsMapped(*ip)) {
    inet_ntop(AF_INET, ip->data() + 12, text, sizeof text);
    return text;
  }
  IpBytes net{};
  std::memcpy(net.data(), ip->data(), 8);
  inet_ntop(AF_INET6, net.data(), text, sizeof text);
  return std::string(text) + "/64";
}

} // namespace zemboard
