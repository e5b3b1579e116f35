#include "desktop/tun/forwarder.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/tun/asio_address.h"
#include "desktop/tun/device_wait.h"
#include "desktop/tun/nat_table.h"
#include "desktop/tun/packet.h"
#include "desktop/tun/packet_writer.h"
#include "desktop/tun/relay_context.h"
#include "desktop/tun/socket_tuning.h"
#include "desktop/tun/spin_window.h"
#include "desktop/tun/tcp_relays.h"
#include "desktop/tun/udp_flows.h"
#include "platform/descriptors.h"

namespace tervane::tun {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// UDP packets handed from a reading thread to the I/O thread and not yet handled; beyond this a
// flood is dropped instead of queued without bound.
constexpr int kMaxQueuedUdp = 4096;
// Packets read from the device in a row after which the event loop lets the relays run.
constexpr int kPacketsBeforeYield = 32;
// Translated TCP segments from this size on (offloaded segments of bulk transfers) are written
// into the device by the writer thread.
constexpr std::size_t kHandOverFrom = 16 * 1024;
constexpr auto kSweepInterval = std::chrono::seconds(5);
constexpr auto kFirstBindRetry = std::chrono::milliseconds(50);
constexpr auto kLastBindRetry = std::chrono::seconds(1);
// How long Stop waits for the relays to wind down before it abandons their pending operations.
constexpr auto kStopGrace = std::chrono::seconds(5);
// Packets handled at most when the device is drained after the resets.
constexpr int kMaxDrained = 4096;

std::size_t FamilyIndex(IpFamily family) {
  return family == IpFamily::V4 ? 0 : 1;
}

}  // namespace

class Forwarder::Impl {
 public:
  Impl(std::shared_ptr<PacketDevice> device, std::uint16_t socksPort, TrafficCounters& counters,
       ForwarderSettings settings)
      : device_(std::move(device)),
        settings_(std::move(settings)),
        nat_(settings_.nat),
        pool_(io_, Socks5Client(tcp::endpoint(asio::ip::address_v4::loopback(), socksPort)),
              settings_.socksPool),
        context_{io_,
                 *device_,
                 counters,
                 nat_,
                 Socks5Client(tcp::endpoint(asio::ip::address_v4::loopback(), socksPort)),
                 pool_,
                 settings_},
        tcp_(context_),
        udp_(context_),
        listeners_{tcp::acceptor(io_), tcp::acceptor(io_)},
        retryTimers_{asio::steady_timer(io_), asio::steady_timer(io_)},
        sweepTimer_(io_) {}

  ~Impl() { Stop(); }

  Fault Start() {
    std::lock_guard lock(lifecycle_);
    if (ran_) return Failure("forwarder already started");
    ran_ = true;
    RaiseDescriptorLimit();
    work_.emplace(io_.get_executor());
    for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
      asio::co_spawn(io_, Listen(family), asio::detached);
    }
    asio::co_spawn(io_, Sweep(), asio::detached);
    try {
      // Where the device can be waited for in the event loop, the I/O thread reads it too: no
      // packet then waits for a hand-over between threads.
      deviceWait_ = WaitInEventLoop(io_, *device_);
      if (deviceWait_) {
        writer_ = std::make_unique<PacketWriter>(*device_);
        if (auto fault = writer_->Start()) {
          StopLocked();
          return fault;
        }
        asio::co_spawn(io_, ReadInLoop(), asio::detached);
      }
      ioDone_ = ioFinished_.get_future();
      worker_ = std::thread([this] {
        RunEventLoop();
        ioFinished_.set_value();
      });
      if (!deviceWait_) reader_ = std::thread([this] { ReadLoop(); });
    } catch (const std::system_error& error) {
      StopLocked();
      return Failure(std::string("start forwarder threads: ") + error.what());
    }
    return std::nullopt;
  }

  void Stop() {
    std::lock_guard lock(lifecycle_);
    StopLocked();
  }

  void ResetAndRefuse() {
    std::lock_guard lock(lifecycle_);
    if (!ran_ || stopped_) return;
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    asio::post(io_, [this, done] {
      RefuseAll();
      // A second turn: the resets the system sent for the closed sockets are read by now.
      asio::post(io_, [this, done] {
        DrainDevice();
        done->set_value();
      });
    });
    (void)finished.wait_for(kStopGrace);
  }

  void Resume() {
    std::lock_guard lock(lifecycle_);
    if (!ran_ || stopped_) return;
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    asio::post(io_, [this, done] {
      if (refusing_.exchange(false)) {
        pool_.Reopen();
        udp_.Accept();
        for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
          listenPorts_[FamilyIndex(family)].store(0);
          asio::co_spawn(io_, Listen(family), asio::detached);
        }
      }
      done->set_value();
    });
    (void)finished.wait_for(kStopGrace);
  }

  ForwarderStats Stats() const {
    ForwarderStats stats;
    stats.natEntries = nat_.size();
    stats.tcpConnections = tcp_.size();
    stats.udpFlows = udp_.size();
    stats.socksPoolReady = pool_.ready();
    stats.listenPort4 = listenPorts_[0].load();
    stats.listenPort6 = listenPorts_[1].load();
    return stats;
  }

 private:
  void StopLocked() {
    if (!ran_ || stopped_) return;
    stopped_ = true;
    stopping_.store(true);
    device_->Interrupt();
    if (reader_.joinable()) reader_.join();
    asio::post(io_, [this] { CloseAll(); });
    work_.reset();
    if (worker_.joinable()) {
      if (ioDone_.valid() && ioDone_.wait_for(kStopGrace) != std::future_status::ready) io_.stop();
      worker_.join();
    }
    if (writer_) writer_->Stop();
  }

  // I/O thread.
  void RefuseAll() {
    refusing_.store(true);
    error_code ignored;
    for (auto& listener : listeners_) listener.close(ignored);
    for (auto& timer : retryTimers_) timer.cancel();
    pool_.CloseAll();
    tcp_.ResetAll();
    udp_.RefuseAll();
  }

  // I/O thread: whatever the device holds now, handled before returning. The reading coroutine
  // reads its buffer anew each time it resumes, so it does not mind.
  void DrainDevice() {
    if (!deviceWait_ || stopping_.load()) return;
    PacketOffload offload;
    for (int handled = 0; handled < kMaxDrained; ++handled) {
      const auto received = device_->TryReceive({loopBuffer_.get(), kLargestPacket}, offload);
      if (!received || *received == 0) return;
      Handle({loopBuffer_.get(), *received}, offload);
    }
  }

  // I/O thread: closing everything lets every pending operation finish, so run() returns.
  void CloseAll() {
    error_code ignored;
    for (auto& listener : listeners_) listener.close(ignored);
    for (auto& timer : retryTimers_) timer.cancel();
    sweepTimer_.cancel();
    if (deviceWait_) deviceWait_->Close();
    pool_.CloseAll();
    tcp_.CloseAll();
    udp_.CloseAll();
  }

  // The I/O thread: handlers as they come; once there are none, polls on for the spin window
  // before it sleeps (spin_window.h says why).
  void RunEventLoop() {
    if (settings_.idlePoll <= Clock::duration::zero()) {
      io_.run();
      return;
    }
    SpinWindow window(settings_.idlePoll);
    while (!io_.stopped()) {
      if (io_.poll() > 0) continue;
      const auto idleFrom = Clock::now();
      const auto pollUntil = idleFrom + window.Current();
      bool found = false;
      while (!found && !io_.stopped() && Clock::now() < pollUntil) found = io_.poll() > 0;
      if (found) continue;
      if (io_.run_one() == 0) return;
      window.Slept(Clock::now() - idleFrom);
    }
  }

  void ReadLoop() {
    std::vector<std::uint8_t> buffer(kLargestPacket);
    PacketOffload offload;
    for (;;) {
      auto received = device_->Receive(buffer, offload);
      if (!received.ok() || *received == 0) return;
      Handle({buffer.data(), *received}, offload);
    }
  }

  // I/O thread: packets as they come, a few dozen at a time, then the relays get their turn.
  asio::awaitable<void> ReadInLoop() {
    loopBuffer_ = writer_->Take();
    PacketOffload offload;
    int handled = 0;
    for (;;) {
      const auto received = device_->TryReceive({loopBuffer_.get(), kLargestPacket}, offload);
      if (received && *received == 0) co_return;  // interrupted or gone
      if (!received) {
        handled = 0;
        auto readable = deviceWait_->Readable();
        const error_code ec = co_await std::move(readable);
        if (ec || stopping_.load()) co_return;
        continue;
      }
      Handle({loopBuffer_.get(), *received}, offload);
      if (++handled == kPacketsBeforeYield) {
        handled = 0;
        co_await asio::post(io_, asio::use_awaitable);
      }
    }
  }

  void Handle(std::span<std::uint8_t> packet, const PacketOffload& offload) {
    const ParsedPacket parsed = ParsePacket(packet);
    if (!parsed.ok() || !OffloadFits(offload, parsed.info)) return;
    const PacketInfo& info = parsed.info;
    if (info.family == IpFamily::V4 && info.destination.address == settings_.addresses.broadcast4) {
      return;
    }
    if (info.transport == Transport::Tcp) {
      HandleTcp(packet, info, offload);
    } else {
      HandleUdp(packet, info, offload);
    }
  }

  // Offloaded segments go back as they came: one large segment, its checksum left to the kernel.
  void HandleTcp(std::span<std::uint8_t> packet, const PacketInfo& info,
                 const PacketOffload& offload) {
    const ChecksumField field =
        offload.partialChecksum ? ChecksumField::kPartial : ChecksumField::kComplete;
    const auto& addresses = settings_.addresses;
    const IpAddress& local = addresses.Local(info.family);
    const IpAddress& peer = addresses.Peer(info.family);
    const std::uint16_t listenPort = listenPorts_[FamilyIndex(info.family)].load();
    const auto now = Clock::now();
    if (listenPort != 0 && info.source.address == local && info.source.port == listenPort &&
        info.destination.address == peer) {
      // The listener answering a translated connection: back to the app, as from its
      // destination.
      const auto flow = nat_.Inbound(info.family, info.destination.port, now);
      if (!flow) return;
      RewriteTcpEndpoints(packet, info, flow->destination, flow->source, field);
      Emit(packet.first(info.length), offload);
      return;
    }
    if (info.destination.address == peer || info.destination.address == local) return;
    const bool opening =
        (info.tcpFlags & (tcp_flag::kSyn | tcp_flag::kAck | tcp_flag::kRst)) == tcp_flag::kSyn;
    if (opening && refusing_.load(std::memory_order_relaxed)) {
      const auto reset = BuildTcpReset(info);
      if (!reset.empty()) (void)device_->Send(reset, {});
      return;
    }
    // Before the listener is bound, the app's SYN is dropped and will be sent again.
    if (listenPort == 0) return;
    const auto natPort = nat_.Outbound({info.source, info.destination}, opening, now);
    if (!natPort) {
      // No connection of ours, or no room for one: the app learns it at once.
      const auto reset = BuildTcpReset(info);
      if (!reset.empty()) (void)device_->Send(reset, {});
      return;
    }
    RewriteTcpEndpoints(packet, info, Endpoint{peer, *natPort}, Endpoint{local, listenPort}, field);
    Emit(packet.first(info.length), offload);
  }

  // A translated segment back into the device. In the event loop, a large one goes to the writer
  // thread (its buffer with it), and so does everything while earlier ones still wait there, so
  // that segments keep their order; the rest is written at once.
  void Emit(std::span<std::uint8_t> packet, const PacketOffload& offload) {
    if (writer_ && packet.data() == loopBuffer_.get() &&
        (packet.size() >= kHandOverFrom || writer_->Busy())) {
      writer_->Write(std::move(loopBuffer_), packet.size(), offload);
      loopBuffer_ = writer_->Take();
      return;
    }
    (void)device_->Send(packet, offload);
  }

  void HandleUdp(std::span<std::uint8_t> packet, const PacketInfo& info,
                 const PacketOffload& offload) {
    // A checksum left to the device was never computed: the datagram comes from this host.
    const bool trusted = offload.partialChecksum || offload.checksumValid;
    if (!trusted && !TransportChecksumValid(packet, info)) return;
    if (deviceWait_) {
      udp_.Handle(info, packet.first(info.length));  // already on the I/O thread
      return;
    }
    if (queuedUdp_.fetch_add(1) >= kMaxQueuedUdp) {
      queuedUdp_.fetch_sub(1);
      return;
    }
    asio::post(io_, [this, info,
                     bytes = std::vector<std::uint8_t>(
                         packet.begin(),
                         packet.begin() + static_cast<std::ptrdiff_t>(info.length))]() mutable {
      queuedUdp_.fetch_sub(1);
      udp_.Handle(info, bytes);
    });
  }

  // Binds the listener of one family on the adapter's address, retrying while the address is not
  // there yet (EADDRNOTAVAIL right after the adapter comes up), then accepts until closed.
  asio::awaitable<void> Listen(IpFamily family) {
    const std::size_t index = FamilyIndex(family);
    tcp::acceptor& acceptor = listeners_[index];
    asio::steady_timer& retry = retryTimers_[index];
    const tcp::endpoint local(ToAsio(settings_.addresses.Local(family)), 0);
    auto delay = std::chrono::duration_cast<Clock::duration>(kFirstBindRetry);
    error_code ec;
    for (;;) {
      if (stopping_.load() || refusing_.load()) co_return;
      if (!BindListener(acceptor, local, family)) break;
      retry.expires_after(delay);
      co_await retry.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      delay = std::min<Clock::duration>(delay * 2, kLastBindRetry);
    }
    listenPorts_[index].store(acceptor.local_endpoint(ec).port());
    for (;;) {
      tcp::socket socket(io_);
      co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
      if (stopping_.load() || ec == asio::error::operation_aborted || !acceptor.is_open()) {
        co_return;
      }
      if (ec) {
        // Out of descriptors or similar: pause instead of spinning.
        retry.expires_after(kFirstBindRetry);
        co_await retry.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        continue;
      }
      tcp_.Start(std::move(socket), family);
    }
  }

  // Opens, configures, binds and listens; a failure leaves the acceptor closed.
  error_code BindListener(tcp::acceptor& acceptor, const tcp::endpoint& local, IpFamily family) {
    error_code ec;
    acceptor.open(local.protocol(), ec);
    if (ec) return ec;
    if (family == IpFamily::V6) acceptor.set_option(asio::ip::v6_only(true), ec);
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    AllowBindBeforeAddress(acceptor, family);
    // Set on the listener so that accepted sockets start with them (the receive buffer decides
    // the window scale offered in the handshake).
    acceptor.set_option(
        asio::socket_base::send_buffer_size(static_cast<int>(settings_.tcpSendBuffer)), ec);
    acceptor.set_option(
        asio::socket_base::receive_buffer_size(static_cast<int>(settings_.tcpReceiveBuffer)), ec);
    ec = {};
    acceptor.bind(local, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error_code ignored;
      acceptor.close(ignored);
    }
    return ec;
  }

  asio::awaitable<void> Sweep() {
    error_code ec;
    for (;;) {
      sweepTimer_.expires_after(kSweepInterval);
      co_await sweepTimer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec || stopping_.load()) co_return;
      nat_.Sweep(Clock::now());
    }
  }

  std::shared_ptr<PacketDevice> device_;
  ForwarderSettings settings_;
  asio::io_context io_{1};
  NatTable nat_;
  SocksPool pool_;
  RelayContext context_;
  TcpRelays tcp_;
  UdpFlows udp_;
  tcp::acceptor listeners_[2];
  asio::steady_timer retryTimers_[2];
  asio::steady_timer sweepTimer_;
  std::atomic<std::uint16_t> listenPorts_[2] = {0, 0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> queuedUdp_{0};
  std::atomic<bool> refusing_{false};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::unique_ptr<DeviceWait> deviceWait_;  // set when the I/O thread reads the device
  std::unique_ptr<PacketWriter> writer_;    // with it, for large segments
  PacketWriter::Buffer loopBuffer_;         // the I/O thread's packet being handled
  std::promise<void> ioFinished_;
  std::future<void> ioDone_;
  std::thread worker_;
  std::thread reader_;
  std::mutex lifecycle_;
  bool ran_ = false;
  bool stopped_ = false;
};

Forwarder::Forwarder(std::shared_ptr<PacketDevice> device, std::uint16_t socksPort,
                     TrafficCounters& counters, ForwarderSettings settings)
    : impl_(std::make_unique<Impl>(std::move(device), socksPort, counters, std::move(settings))) {}

Forwarder::~Forwarder() = default;

Fault Forwarder::Start() {
  return impl_->Start();
}
void Forwarder::ResetAndRefuse() {
  impl_->ResetAndRefuse();
}
void Forwarder::Resume() {
  impl_->Resume();
}
void Forwarder::Stop() {
  impl_->Stop();
}
ForwarderStats Forwarder::Stats() const {
  return impl_->Stats();
}

}  // namespace tervane::tun
