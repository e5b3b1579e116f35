#include "desktop/tun/udp_flows.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktop/tun/asio_address.h"
#include "desktop/tun/dns_answer.h"
#include "desktop/tun/socket_tuning.h"
#include "desktop/tun/socks5.h"

namespace tervane::tun {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {
// Datagrams held while the association is being set up; more are dropped, as a busy link would.
constexpr std::size_t kMaxPending = 32;
// A flow's relay socket holds this much of a burst of replies while the event loop is busy
// elsewhere (about 40 ms at 200 Mbit/s); the system's usual default drops a fast stream's replies.
constexpr int kRelayReceiveBuffer = 1024 * 1024;
// Replies read in a row after which a busy flow lets the other handlers run.
constexpr int kRepliesBeforeYield = 32;
}  // namespace

struct UdpFlows::Flow {
  Flow(asio::io_context& io, const NatFlow& flowKey)
      : key(flowKey), control(io), relay(io), timer(io) {}

  NatFlow key;
  tcp::socket control;  // the association lives as long as this connection
  udp::socket relay;
  asio::steady_timer timer;
  Clock::time_point lastActive = Clock::now();
  bool ready = false;
  bool closed = false;
  std::vector<std::pair<PacketInfo, std::vector<std::uint8_t>>> pending;
};

void UdpFlows::Handle(const PacketInfo& info, std::span<const std::uint8_t> packet) {
  if (context_.settings.answerAaaaEmpty && info.destination.port == 53 &&
      AnswerAaaa(info, packet)) {
    return;
  }
  if (refusing_) {
    Unreachable(info, packet);
    return;
  }
  const NatFlow key{info.source, info.destination};
  auto found = flows_.find(key);
  if (found == flows_.end()) {
    if (flows_.size() >= context_.settings.maxUdpFlows) {
      Unreachable(info, packet);
      return;
    }
    auto flow = std::make_shared<Flow>(context_.io, key);
    flow->pending.emplace_back(info, std::vector<std::uint8_t>(packet.begin(), packet.end()));
    flows_.emplace(key, flow);
    count_.store(flows_.size(), std::memory_order_relaxed);
    asio::co_spawn(context_.io, Open(std::move(flow)), asio::detached);
    return;
  }
  Flow& flow = *found->second;
  flow.lastActive = Clock::now();
  if (!flow.ready) {
    if (flow.pending.size() < kMaxPending) {
      flow.pending.emplace_back(info, std::vector<std::uint8_t>(packet.begin(), packet.end()));
    }
    return;
  }
  Send(flow, info, packet);
}

void UdpFlows::CloseAll() {
  std::vector<std::shared_ptr<Flow>> all;
  all.reserve(flows_.size());
  for (auto& [key, flow] : flows_) all.push_back(flow);
  for (auto& flow : all) Close(flow);
}

void UdpFlows::RefuseAll() {
  refusing_ = true;
  std::vector<std::shared_ptr<Flow>> all;
  all.reserve(flows_.size());
  for (auto& [key, flow] : flows_) all.push_back(flow);
  for (auto& flow : all) {
    if (!flow->ready) {
      for (const auto& [info, packet] : flow->pending) Unreachable(info, packet);
    } else {
      // Nothing of the app's last datagram is kept: the message quotes an empty one of the flow,
      // which is all the app's system needs to find the socket.
      std::vector<std::uint8_t> quoted;
      BuildUdpPacket(flow->key.source, flow->key.destination, {}, quoted);
      if (const ParsedPacket parsed = ParsePacket(quoted); parsed.ok()) {
        Unreachable(parsed.info, quoted);
      }
    }
    Close(flow);
  }
}

asio::awaitable<void> UdpFlows::Open(std::shared_ptr<Flow> flow) {
  std::weak_ptr<Flow> weak = flow;
  flow->timer.expires_after(context_.settings.socksHandshakeTimeout);
  flow->timer.async_wait([weak](const error_code& ec) {
    if (auto alive = weak.lock(); alive && !ec) {
      error_code ignored;
      alive->control.close(ignored);
    }
  });
  auto relay = co_await context_.socks.Associate(flow->control);
  flow->timer.cancel();
  if (flow->closed) co_return;
  error_code ec;
  if (relay.ok()) {
    flow->relay.open(relay->protocol(), ec);
    if (!ec) EnlargeReceiveBuffer(flow->relay, kRelayReceiveBuffer);
    if (!ec) flow->relay.connect(*relay, ec);
    if (!ec) flow->relay.non_blocking(true, ec);
  }
  if (!relay.ok() || ec) {
    // Nothing can answer this flow: tell the app at once instead of letting it time out.
    for (const auto& [info, packet] : flow->pending) Unreachable(info, packet);
    Close(flow);
    co_return;
  }
  flow->ready = true;
  for (const auto& [info, packet] : flow->pending) Send(*flow, info, packet);
  flow->pending.clear();
  flow->pending.shrink_to_fit();
  asio::co_spawn(context_.io, Receive(flow), asio::detached);
  asio::co_spawn(context_.io, WatchControl(flow), asio::detached);
  ArmIdleTimer(flow);
}

void UdpFlows::Send(Flow& flow, const PacketInfo& info, std::span<const std::uint8_t> packet) {
  const auto payload = packet.subspan(info.payloadOffset, info.payloadLength());
  datagram_.clear();
  socks5::AppendUdpHeader(info.destination, datagram_);
  datagram_.insert(datagram_.end(), payload.begin(), payload.end());
  error_code ec;
  flow.relay.send(asio::buffer(datagram_), 0, ec);
  // A full socket buffer drops the datagram, as a congested link would.
  if (!ec) context_.counters.up.fetch_add(payload.size(), std::memory_order_relaxed);
}

// Reads replies as long as there are any before waiting for more (a burst of replies costs one
// round through the event loop, not one each), and lets other handlers run now and then.
asio::awaitable<void> UdpFlows::Receive(std::shared_ptr<Flow> flow) {
  auto& scratch = context_.scratch;
  error_code ec;
  int streak = 0;
  while (!flow->closed) {
    const std::size_t n = flow->relay.receive(asio::buffer(scratch), 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      streak = 0;
      co_await flow->relay.async_wait(udp::socket::wait_read,
                                      asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      continue;
    }
    if (ec) break;  // the relay's port is gone
    if (++streak == kRepliesBeforeYield) {
      streak = 0;
      co_await asio::post(context_.io, asio::use_awaitable);
      if (flow->closed) break;
    }
    const auto datagram = socks5::ParseUdpDatagram({scratch.data(), n});
    if (!datagram) continue;
    Endpoint source = datagram->source;
    source.address = FromAsio(ToAsio(source.address));  // IPv4-mapped becomes IPv4
    if (source.address.family != flow->key.source.address.family || source.port == 0) continue;
    reply_.clear();
    BuildUdpPacket(source, flow->key.source, datagram->payload, reply_);
    if (reply_.empty()) continue;
    flow->lastActive = Clock::now();
    context_.counters.down.fetch_add(datagram->payload.size(), std::memory_order_relaxed);
    (void)context_.device.Send(reply_, {});
  }
  Close(flow);
}

asio::awaitable<void> UdpFlows::WatchControl(std::shared_ptr<Flow> flow) {
  std::uint8_t ignored[64];
  error_code ec;
  // The server sends nothing more on the control connection; its end ends the association.
  while (!ec && !flow->closed) {
    co_await flow->control.async_read_some(asio::buffer(ignored),
                                           asio::redirect_error(asio::use_awaitable, ec));
  }
  Close(flow);
}

void UdpFlows::ArmIdleTimer(const std::shared_ptr<Flow>& flow) {
  // One timer per flow, re-armed only when it fires: datagrams just move `lastActive`.
  flow->timer.expires_at(flow->lastActive + context_.settings.udpIdleTimeout);
  std::weak_ptr<Flow> weak = flow;
  flow->timer.async_wait([this, weak](const error_code& ec) {
    auto alive = weak.lock();
    if (ec || !alive || alive->closed) return;
    if (Clock::now() - alive->lastActive >= context_.settings.udpIdleTimeout) {
      Close(alive);
    } else {
      ArmIdleTimer(alive);
    }
  });
}

bool UdpFlows::AnswerAaaa(const PacketInfo& info, std::span<const std::uint8_t> packet) {
  const auto answer = EmptyAaaaAnswer(packet.subspan(info.payloadOffset, info.payloadLength()));
  if (answer.empty()) return false;
  reply_.clear();
  BuildUdpPacket(info.destination, info.source, answer, reply_);
  if (!reply_.empty()) (void)context_.device.Send(reply_, {});
  return true;
}

void UdpFlows::Unreachable(const PacketInfo& info, std::span<const std::uint8_t> packet) {
  (void)context_.device.Send(BuildPortUnreachable(packet, info), {});
}

void UdpFlows::Close(const std::shared_ptr<Flow>& flow) {
  if (flow->closed) return;
  flow->closed = true;
  error_code ignored;
  flow->control.close(ignored);
  flow->relay.close(ignored);
  flow->timer.cancel();
  if (auto found = flows_.find(flow->key); found != flows_.end() && found->second == flow) {
    flows_.erase(found);
  }
  count_.store(flows_.size(), std::memory_order_relaxed);
}

}  // namespace tervane::tun
