// V2Ray 4.34 ignores the resolver's "queryStrategy" and looks a routed host name up for IPv4 and
// IPv6 at once. Through a Trojan node its client packs the two queries into one datagram, only
// the first is answered, and it gives each name server up after a fixed 4 s, falling back through
// all four: the app's first request by name through "http-in" waited 16 s. The TUN path's names
// are looked up before (the forwarder answers AAAA queries itself); the app's own are not.
#pragma once

#include <nlohmann/json.hpp>

namespace tervane {

// In a "global" document: the app's requests by host name through "http-in" go to the catch-all
// rule's route by a rule placed before the first address rule, so the router does not look them
// up. Requests to IP addresses still meet every rule. A document without its catch-all last is
// left as it is.
void RouteHttpInNamesUnresolved(nlohmann::json& document);

}  // namespace tervane
