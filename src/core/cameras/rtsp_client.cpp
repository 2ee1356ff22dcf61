#include "core/cameras/rtsp_client.hpp"

#include <array>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/connect.hpp>

#include "base/failure_text.hpp"
#include "core/cameras/camera_failures.hpp"
#include "core/cameras/rtsp_auth.hpp"
#include "base/text_utf8.hpp"

namespace mv {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

std::string seconds(std::chrono::seconds limit) { return std::to_string(limit.count()) + " s"; }

asio::awaitable<boost::system::error_code> open_connection(tcp::socket& socket, std::string host, std::uint16_t port) {
  boost::system::error_code ec;
  auto literal = asio::ip::make_address(host, ec);
  if (!ec) {
    auto [cec] = co_await socket.async_connect(tcp::endpoint(literal, port), nothrow);
    co_return cec;
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [rec, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), nothrow);
  if (rec) co_return rec;
  auto [cec, ep] = co_await asio::async_connect(socket, endpoints, nothrow);
  co_return cec;
}

asio::awaitable<Result<RtspResponse>> exchange(std::string method, std::string address, std::string host,
                                               std::uint16_t port, std::optional<std::string> authorization) {
  auto ex = co_await asio::this_coro::executor;
  tcp::socket socket(ex);

  {
    asio::steady_timer limit(ex, kRtspConnectLimit);
    auto outcome = co_await (open_connection(socket, host, port) || limit.async_wait(nothrow));
    if (outcome.index() == 1)
      co_return fail(kCameraUnreachable, "sin respuesta al conectar en " + seconds(kRtspConnectLimit));
    if (auto ec = std::get<0>(outcome)) co_return fail(camera_connect_failure(ec, port));
  }

  std::string request = rtsp_request_text(method, address, authorization);
  if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), nothrow); ec)
    co_return fail(camera_exchange_failure(ec));

  std::string text;
  std::array<char, kRtspReadBuffer> buffer;
  while (true) {
    asio::steady_timer limit(ex, kRtspReadLimit);
    auto outcome = co_await (socket.async_read_some(asio::buffer(buffer), nothrow) || limit.async_wait(nothrow));
    if (outcome.index() == 1) co_return fail(kCameraSilent, "sin respuesta en " + seconds(kRtspReadLimit));
    auto [ec, n] = std::get<0>(outcome);
    if (ec == asio::error::eof) break;
    if (ec) co_return fail(camera_exchange_failure(ec));
    // Each chunk is decoded on its own, as it arrives; a character split across
    // two reads becomes replacement characters, which no header we read needs.
    text += utf8_lossy(std::string_view(buffer.data(), n));
    if (text.find("\r\n\r\n") != std::string::npos || text.size() > kRtspKeepUpTo) break;
  }

  auto status = rtsp_status_code(text);
  if (!status) co_return fail(camera_not_rtsp(text));
  RtspResponse response;
  response.status = *status;
  if (auto servers = header_values(text, "Server"); !servers.empty()) response.server = servers.front();
  response.text = std::move(text);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  co_return response;
}

}  // namespace

asio::awaitable<Result<RtspResponse>> rtsp_request(std::string method, std::string address, std::string host,
                                                   std::uint16_t port, std::optional<std::string> authorization) {
  try {
    co_return co_await exchange(std::move(method), std::move(address), std::move(host), port,
                                std::move(authorization));
  } catch (const std::exception& e) {
    co_return fail(kCameraNoConnection, e.what());
  }
}

asio::awaitable<Result<RtspResponse>> describe_path(std::string host, std::uint16_t port, std::string path,
                                                    std::string user, std::string pass) {
  std::string address = "rtsp://" + host + ":" + std::to_string(port) + path;
  auto first = co_await rtsp_request("DESCRIBE", address, host, port, std::nullopt);
  if (!first || first->status != 401) co_return first;
  auto challenge = parse_challenge(first->text);
  if (!challenge) co_return first;

  auto second = co_await rtsp_request("DESCRIBE", address, host, port,
                                      authorization_value(*challenge, user, pass, "DESCRIBE", address));
  if (second && !second->server) second->server = first->server;
  co_return second;
}

}  // namespace mv
