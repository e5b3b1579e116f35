// UDP flows from the TUN: each (source, destination) pair gets its own SOCKS5 UDP association;
// replies come back as IP/UDP packets written into the device. A flow ends after the idle time-out
// without datagrams either way, or when "socks-in" ends the association.
#pragma once

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "desktop/tun/relay_context.h"

namespace tervane::tun {

class UdpFlows {
 public:
  explicit UdpFlows(RelayContext& context) : context_(context) {}

  // One parsed UDP packet read from the device (`packet` holds exactly its bytes; copied only
  // while its flow is being set up). I/O thread.
  void Handle(const PacketInfo& info, std::span<const std::uint8_t> packet);
  // Ends every flow. I/O thread.
  void CloseAll();
  // Ends every flow with a "port unreachable" to its app, and answers every datagram from now on
  // the same way. I/O thread.
  void RefuseAll();
  // New datagrams open flows again. I/O thread.
  void Accept() { refusing_ = false; }
  std::size_t size() const { return count_.load(std::memory_order_relaxed); }

  struct Flow;

 private:
  boost::asio::awaitable<void> Open(std::shared_ptr<Flow> flow);
  boost::asio::awaitable<void> Receive(std::shared_ptr<Flow> flow);
  boost::asio::awaitable<void> WatchControl(std::shared_ptr<Flow> flow);
  void Send(Flow& flow, const PacketInfo& info, std::span<const std::uint8_t> packet);
  void ArmIdleTimer(const std::shared_ptr<Flow>& flow);
  // True when the datagram was a query for IPv6 addresses and has been answered.
  bool AnswerAaaa(const PacketInfo& info, std::span<const std::uint8_t> packet);
  void Unreachable(const PacketInfo& info, std::span<const std::uint8_t> packet);
  void Close(const std::shared_ptr<Flow>& flow);

  RelayContext& context_;
  std::unordered_map<NatFlow, std::shared_ptr<Flow>, NatFlowHash> flows_;
  std::atomic<std::size_t> count_{0};
  bool refusing_ = false;
  std::vector<std::uint8_t> datagram_;  // SOCKS5 header + payload being sent
  std::vector<std::uint8_t> reply_;     // IP packet being written into the device
};

}  // namespace tervane::tun
