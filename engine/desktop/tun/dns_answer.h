// Answers to name queries that the forwarder gives itself. The core's resolver is configured to
// answer with IPv4 addresses only; a core that ignores that setting (V2Ray 4) would send every
// IPv6 query on, and through a Trojan node V2Ray 4 packs two queries sent together into one
// datagram, so the other one goes unanswered until the resolver gives up on that server after 4 s.
// Answering them here keeps the first lookup after a connect as fast as the next.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tervane::tun {

// The answer without records ("no IPv6 address", response code 0) to a standard query with one
// question of type AAAA, class IN; empty for anything else (other types, several questions,
// responses, truncated or malformed messages), which goes to the core as before. An EDNS record
// in the query is not echoed.
std::vector<std::uint8_t> EmptyAaaaAnswer(std::span<const std::uint8_t> query);

}  // namespace tervane::tun
