// The adapter description and the forms derived from it, against the values written out.
#include <gtest/gtest.h>

#include "desktop/tun/adapter.h"
#include "desktop/tun/asio_address.h"
#include "desktop/tun/device.h"
#include "desktop/tun/settings.h"

namespace tervane::tun {
namespace {

TEST(TunAdapter, AddressTextsUseTheShortestForm) {
  const std::pair<IpAddress, std::string> cases[] = {
      {V4Address(198, 18, 0, 1), "198.18.0.1"},
      {V4Address(0, 0, 0, 0), "0.0.0.0"},
      {V6Address(0xfdfe, 0x7465, 0x7276, 0, 0, 0, 0, 1), "fdfe:7465:7276::1"},
      {V6Address(0, 0, 0, 0, 0, 0, 0, 0), "::"},
      {V6Address(0, 0, 0, 0, 0, 0, 0, 1), "::1"},
      {V6Address(1, 0, 0, 0, 0, 0, 0, 0), "1::"},
      // A single zero group stays; of two equally long runs the first is shortened.
      {V6Address(1, 0, 2, 3, 4, 5, 6, 7), "1:0:2:3:4:5:6:7"},
      {V6Address(1, 0, 0, 2, 3, 0, 0, 4), "1::2:3:0:0:4"},
      {V6Address(1, 0, 0, 2, 0, 0, 0, 3), "1:0:0:2::3"},
      {V6Address(0x2001, 0xdb8, 0xabcd, 0, 0, 0, 0xff, 0xfe), "2001:db8:abcd::ff:fe"},
  };
  for (const auto& [address, want] : cases) {
    EXPECT_EQ(AddressText(address), want);
#if !defined(_WIN32)
    // The C library's own formatting agrees (Windows' differs in places, so only here).
    EXPECT_EQ(ToAsio(address).to_string(), want);
#endif
  }
}

TEST(TunAdapter, OneDescriptionGivesEveryForm) {
  EXPECT_EQ(kAdapter.name, "TervaneTUN");
  EXPECT_EQ(kAdapterName, "TervaneTUN");
  EXPECT_EQ(kAdapterMtu, 1500);
  EXPECT_EQ(NetworkText(kAdapter.ipv4), "198.18.0.1/24");
  EXPECT_EQ(NetworkText(kAdapter.ipv6), "fdfe:7465:7276::1/64");
  EXPECT_EQ(AddressText(kAdapter.dns), "198.18.0.2");

  // The forwarder's addresses: the adapter's own, and the NAT peers in the same networks.
  const TunAddresses addresses;
  const std::pair<IpAddress, std::string> forwarder[] = {
      {addresses.local4, "198.18.0.1"},        {addresses.peer4, "198.18.0.254"},
      {addresses.broadcast4, "198.18.0.255"},  {addresses.local6, "fdfe:7465:7276::1"},
      {addresses.peer6, "fdfe:7465:7276::fe"},
  };
  for (const auto& [address, want] : forwarder) {
    EXPECT_EQ(ToAsio(address), boost::asio::ip::make_address(want)) << want;
  }
}

TEST(TunAdapter, HostAddressesFollowThePrefixLength) {
  const AdapterNetwork v4{V4Address(10, 1, 2, 3), 20};
  EXPECT_EQ(AddressText(HostBitsAll(v4, false)), "10.1.0.0");
  EXPECT_EQ(AddressText(HostBitsAll(v4, true)), "10.1.15.255");
  EXPECT_EQ(AddressText(HostAddress(v4, 0xfe)), "10.1.0.254");
  const AdapterNetwork v6{V6Address(0xfd00, 1, 2, 3, 4, 5, 6, 7), 56};
  EXPECT_EQ(AddressText(HostBitsAll(v6, false)), "fd00:1:2::");
  EXPECT_EQ(AddressText(HostAddress(v6, 0xfe)), "fd00:1:2::fe");
}

}  // namespace
}  // namespace tervane::tun
