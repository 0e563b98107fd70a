// Who a request comes from: the peer's address, or the client a trusted proxy names in
// X-Forwarded-For, and the key the limits count it under (an IPv6 /64 as one).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemboard {

// An IPv4 or IPv6 address as 16 bytes (IPv4 as ::ffff:a.b.c.d).
using IpBytes = std::array<uint8_t, 16>;

// "192.0.2.7", "2001:db8::1", "[2001:db8::1]" or "::ffff:192.0.2.7".
std::optional<IpBytes> ParseIp(std::string_view text);

struct IpNetwork {
  IpBytes bytes{};
  int prefix = 128;  // bits of `bytes` that count (an IPv4 /24 is 96 + 24)
};

// "ADDR" or "ADDR/BITS" (BITS up to 32 for IPv4, 128 for IPv6); nothing for anything else.
std::optional<IpNetwork> ParseNetwork(std::string_view text);

class TrustedProxies {
public:
  // False (and nothing added) when `network` is not ADDR or ADDR/BITS.
  bool Add(std::string_view network);
  bool empty() const { return networks_.empty(); }
  bool Contains(std::string_view address) const;

private:
  std::vector<IpNetwork> networks_;
};

// The client's address: the peer itself unless the peer is a trusted proxy; then the rightmost
// entry of X-Forwarded-For (every X-Forwarded-For header's value, joined with ",") that is not
// itself a trusted proxy. An entry that is not an address stops the walk at the hop that
// wrote it; a list of trusted proxies only gives its leftmost entry.
std::string ClientAddress(std::string_view peer, std::string_view forwardedFor, const TrustedProxies& proxies);

// What the limits count an address under: an IPv4 address as itself, an IPv6 address as its
// /64 ("2001:db8:1:2::/64"), an IPv4 address written as IPv6 as the IPv4 one; text that is no
// address as it is.
std::string LimitKey(std::string_view address);

} // namespace zemboard
