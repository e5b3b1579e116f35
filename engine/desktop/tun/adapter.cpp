/*
 * Writes addresses as text, with IPv6 in lower-case hex groups and at most one "::".
 */
#include "desktop/tun/adapter.h"

#include <cstdio>

namespace tervane::tun {

std::string AddressText(const IpAddress& address) {
  if (address.family == IpFamily::V4) return address.ToString();
  int groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = address.bytes[2 * i] << 8 | address.bytes[2 * i + 1];
  // The first longest run of two or more zero groups becomes "::".
  int runStart = -1;
  // Starting at 1 keeps a lone zero group from being shortened, and the strict comparison below
  // keeps the first of two equal runs.
  int runLength = 1;
  for (int i = 0; i < 8;) {
    int end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > runLength) {
      runStart = i;
      runLength = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  std::string out;
  char group[8];
  for (int i = 0; i < 8; ++i) {
    if (i == runStart) {
      out += "::";
      // For fdfe:7465:7276::1 the run starts at 3 and is 4 long: i becomes 6 here, and the loop's
      // ++i goes on to group 7.
      i += runLength - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(group, sizeof group, "%x", static_cast<unsigned>(groups[i]));
    out += group;
  }
  return out;
}

std::string NetworkText(const AdapterNetwork& network) {
  return AddressText(network.address) + "/" + std::to_string(network.prefixLength);
}

}  // namespace tervane::tun
