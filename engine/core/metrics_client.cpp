/*
 * Runs one HTTP GET on loopback as a chain of asynchronous steps: the connect handler starts the
 * write, the write handler starts the read, and io.run() blocks until the chain ends. Whichever
 * step fails leaves its error in one shared variable, which is examined only after the run.
 */
#include "core/metrics_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tervane {

namespace beast = boost::beast;
namespace http = beast::http;

Result<std::string> FetchLoopback(int port, std::string_view target,
                                  std::chrono::milliseconds deadline) {
  constexpr std::uint64_t kBodyLimit = 8 * 1024 * 1024;
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(deadline);  // one deadline for connect, write and read together

  http::request<http::empty_body> request{http::verb::get, std::string(target), 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  beast::error_code failure;

  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(),
                                                static_cast<unsigned short>(port));
  // The calls are asynchronous because tcp_stream applies its expiry only to asynchronous
  // operations; a synchronous connect or read would ignore the deadline.
  stream.async_connect(endpoint, [&](beast::error_code connected) {
    if (connected) {
      failure = connected;
      return;
    }
    http::async_write(stream, request, [&](beast::error_code written, std::size_t) {
      if (written) {
        failure = written;
        return;
      }
      http::async_read(stream, buffer, parser,
                       [&](beast::error_code read, std::size_t) { failure = read; });
    });
  });
  // The handlers capture locals by reference, which holds because run() returns only when no
  // handler is left to call.
  io.run();
  if (failure) return Failure(failure.message());
  auto response = parser.release();
  if (response.result() != http::status::ok) {
    return Failure("HTTP " + std::to_string(response.result_int()));
  }
  return std::move(response.body());
}

}  // namespace tervane
