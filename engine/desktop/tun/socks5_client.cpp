#include "desktop/tun/socks5_client.h"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "desktop/tun/asio_address.h"
#include "desktop/tun/socks5.h"

namespace tervane::tun {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

// RFC 1928, section 6: VER, REP and RSV, then the address: ATYP, and for a host name a length
// byte with up to 255 bytes, then the 2-byte port.
constexpr std::size_t kLongestAddressField = 1 + 1 + 255 + 2;
constexpr std::size_t kLongestReply = 3 + kLongestAddressField;

}  // namespace

asio::awaitable<Fault> Socks5Client::RequestConnect(tcp::socket& socket, const Endpoint& target,
                                                    bool greeted) const {
  // The request (a by-value argument) is handed over outside the co_await expression: GCC 12 may
  // destroy a temporary with a destructor inside one twice.
  auto sent = Request(socket, socks5::BuildRequest(socks5::Command::kConnect, target), greeted);
  co_return co_await std::move(sent);
}

asio::awaitable<Fault> Socks5Client::ConnectReply(tcp::socket& socket, bool greeted) const {
  // The address the server bound for a CONNECT is of no use here, whatever its form.
  auto reply = Reply(socket, greeted);
  auto bound = co_await std::move(reply);
  co_return bound.fault();
}

asio::awaitable<Result<udp::endpoint>> Socks5Client::Associate(tcp::socket& control) const {
  // The client's own address is not known in advance, so the request names none.
  Endpoint unspecified;
  unspecified.address.family = server_.address().is_v4() ? IpFamily::V4 : IpFamily::V6;
  auto request =
      Request(control, socks5::BuildRequest(socks5::Command::kUdpAssociate, unspecified));
  const Fault fault = co_await std::move(request);
  if (fault) co_return *fault;
  auto reply = Reply(control);
  auto bound = co_await std::move(reply);
  if (!bound.ok()) co_return bound.failure();
  if (!bound->has_value()) co_return Failure("SOCKS5 server bound a host name");
  const Endpoint& address = **bound;
  udp::endpoint relay(ToAsio(address.address), address.port);
  // A server bound to every address answers with the unspecified one: use its own address.
  if (relay.address().is_unspecified()) relay.address(server_.address());
  co_return relay;
}

Failure Socks5Client::Failed(std::string_view what, const boost::system::error_code& ec) const {
  return Failure("SOCKS5 " + server_.address().to_string() + ":" + std::to_string(server_.port()) +
                 " " + std::string(what) + ": " + ec.message());
}

asio::awaitable<Fault> Socks5Client::Greet(tcp::socket& socket) const {
  boost::system::error_code ec;
  co_await socket.async_connect(server_, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Failed("connect", ec);
  socket.set_option(tcp::no_delay(true), ec);
  co_await asio::async_write(socket, asio::buffer(socks5::kGreeting),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Failed("send", ec);
  std::vector<std::uint8_t> reply(socks5::kMethodReplyLength);
  co_await asio::async_read(socket, asio::buffer(reply),
                            asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Failed("handshake", ec);
  if (!socks5::MethodAccepted(reply)) co_return Failure("SOCKS5 server requires authentication");
  co_return std::nullopt;
}

asio::awaitable<Fault> Socks5Client::Request(tcp::socket& socket, std::vector<std::uint8_t> request,
                                             bool greeted) const {
  boost::system::error_code ec;
  if (greeted) {
    co_await asio::async_write(socket, asio::buffer(request),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Failed("send", ec);
    co_return std::nullopt;
  }
  co_await socket.async_connect(server_, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Failed("connect", ec);
  socket.set_option(tcp::no_delay(true), ec);

  // The greeting and the request go together: the server takes "no authentication" anyway, and
  // this saves a round trip per connection.
  std::vector<std::uint8_t> out(sizeof socks5::kGreeting + request.size());
  std::copy_n(socks5::kGreeting, sizeof socks5::kGreeting, out.begin());
  std::copy(request.begin(), request.end(), out.begin() + sizeof socks5::kGreeting);
  co_await asio::async_write(socket, asio::buffer(out),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Failed("send", ec);
  co_return std::nullopt;
}

asio::awaitable<Result<std::optional<Endpoint>>> Socks5Client::Reply(tcp::socket& socket,
                                                                     bool greeted) const {
  boost::system::error_code ec;
  // An allocation of its own rather than an array in the coroutine frame, where a sanitizer
  // could not see its end.
  std::vector<std::uint8_t> replyBuffer(socks5::kMethodReplyLength + kLongestReply);
  std::uint8_t* reply = replyBuffer.data();
  const std::size_t methodLength = greeted ? 0 : socks5::kMethodReplyLength;
  co_await asio::async_read(socket, asio::buffer(reply, methodLength + socks5::kReplyPrefixLength),
                            asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Failed("handshake", ec);
  if (!greeted && !socks5::MethodAccepted({reply, socks5::kMethodReplyLength})) {
    co_return Failure("SOCKS5 server requires authentication");
  }
  std::uint8_t* answer = reply + methodLength;
  const std::size_t length = socks5::ReplyLength({answer, socks5::kReplyPrefixLength});
  if (length == 0 || length > kLongestReply) {
    co_return Failure("SOCKS5 server sent a malformed reply");
  }
  co_await asio::async_read(
      socket,
      asio::buffer(answer + socks5::kReplyPrefixLength, length - socks5::kReplyPrefixLength),
      asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Failed("handshake", ec);
  const auto parsed = socks5::ParseReply({answer, length});
  if (!parsed) co_return Failure("SOCKS5 server sent a malformed reply");
  if (parsed->code != 0) co_return Failure("SOCKS5: " + socks5::ReplyCodeText(parsed->code));
  co_return parsed->bound;
}

}  // namespace tervane::tun
