#include "core/cameras/rtsp_client.hpp"

#include <algorithm>
#include <array>
#include <exception>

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
#include "platform/await_tuple.hpp"

namespace mv {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<boost::system::error_code> open_connection(tcp::socket& socket, std::string host, std::uint16_t port) {
  boost::system::error_code ec;
  auto literal = asio::ip::make_address(host, ec);
  if (!ec) {
    auto [cec] = co_await socket.async_connect(tcp::endpoint(literal, port), kAwait);
    co_return cec;
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [rec, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), kAwait);
  if (rec) co_return rec;
  auto [cec, ep] = co_await asio::async_connect(socket, endpoints, kAwait);
  co_return cec;
}

// One camera connection, which may carry more than one request: bytes that
// came after an answer wait in `pending` for the next one.
struct Connection {
  tcp::socket socket;
  std::string pending;
  bool open = true;     // no end of stream seen yet
  bool in_step = true;  // every answer so far was read to its end
  unsigned cseq = 0;

  explicit Connection(asio::any_io_executor ex) : socket(std::move(ex)) {}
  ~Connection() { close(); }
  void close() {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    open = false;
  }
  bool reusable() const { return open && in_step; }
};

asio::awaitable<Status> connect(Connection& conn, const std::string& host, std::uint16_t port) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer limit(ex, kRtspConnectLimit);
  auto outcome = co_await (open_connection(conn.socket, host, port) || limit.async_wait(kAwait));
  if (outcome.index() == 1) co_return Error{camera_connect_timeout()};
  if (auto ec = std::get<0>(outcome)) co_return Error{camera_connect_failure(ec, port)};
  co_return Status{};
}

// One read of at most a buffer, under its own limit; false at the end of the
// stream. A time-out or a failure is the error.
asio::awaitable<Result<bool>> read_more(Connection& conn, std::string& raw) {
  auto ex = co_await asio::this_coro::executor;
  std::array<char, kRtspReadBuffer> buffer;
  asio::steady_timer limit(ex, kRtspReadLimit);
  auto outcome = co_await (conn.socket.async_read_some(asio::buffer(buffer), kAwait) || limit.async_wait(kAwait));
  if (outcome.index() == 1) co_return Error{camera_silent()};
  auto [ec, n] = std::get<0>(outcome);
  if (ec == asio::error::eof) {
    conn.open = false;
    co_return false;
  }
  if (ec) co_return Error{camera_exchange_failure(ec)};
  raw.append(buffer.data(), n);
  co_return true;
}

asio::awaitable<Result<RtspResponse>> exchange(Connection& conn, const std::string& method, const std::string& address,
                                               const std::optional<std::string>& authorization) {
  std::string request = rtsp_request_text(method, address, authorization, ++conn.cseq);
  if (auto [ec, n] = co_await asio::async_write(conn.socket, asio::buffer(request), kAwait); ec)
    co_return Error{camera_exchange_failure(ec)};

  // The header block, up to its blank line, the end of the stream or the size we keep.
  std::string raw = std::move(conn.pending);
  conn.pending.clear();
  std::size_t blank = raw.find("\r\n\r\n");
  while (blank == std::string::npos && raw.size() <= kRtspKeepUpTo) {
    auto more = co_await read_more(conn, raw);
    if (!more) co_return Error{more.error()};
    if (!*more) break;
    blank = raw.find("\r\n\r\n");
  }

  // The body its header announces, when it fits within the same size: a
  // description is read whole, and the next answer on this connection starts
  // where this one ends. An answer too big, cut short or slow is kept as far
  // as it came and ends the connection's use.
  std::optional<std::string> body;
  if (blank == std::string::npos) {
    conn.in_step = false;
  } else {
    std::size_t head = blank + 4;
    auto length = content_length(std::string_view(raw).substr(0, head));
    if (!length || *length > kRtspKeepUpTo - std::min(head, kRtspKeepUpTo)) {
      conn.in_step = false;
    } else {
      std::size_t end = head + static_cast<std::size_t>(*length);
      while (raw.size() < end && conn.open) {
        auto more = co_await read_more(conn, raw);
        if (!more) {
          conn.in_step = false;
          break;
        }
      }
      if (raw.size() >= end) {
        body = raw.substr(head, end - head);
        conn.pending = raw.substr(end);
      } else {
        conn.in_step = false;
      }
    }
    if (says_close(std::string_view(raw).substr(0, head))) conn.open = false;
  }

  // Decoded whole once framed, so a character split across two reads stays whole.
  std::string text = utf8_lossy(raw);
  auto status = rtsp_status_code(text);
  if (!status) {
    conn.in_step = false;
    co_return Error{camera_not_rtsp(text)};
  }
  RtspResponse response;
  response.status = *status;
  if (auto servers = header_values(text.substr(0, text.find("\r\n\r\n")), "Server"); !servers.empty())
    response.server = servers.front();
  if (body) response.body = utf8_lossy(*body);
  response.text = std::move(text);
  co_return response;
}

asio::awaitable<Result<RtspResponse>> exchange_once(std::string method, std::string address, std::string host,
                                                    std::uint16_t port, std::optional<std::string> authorization) {
  Connection conn(co_await asio::this_coro::executor);
  if (auto connected = co_await connect(conn, host, port); !connected) co_return Error{connected.error()};
  co_return co_await exchange(conn, method, address, authorization);
}

asio::awaitable<Result<RtspResponse>> describe_on_connections(std::string host, std::uint16_t port, std::string path,
                                                              std::string user, std::string pass) {
  std::string address = "rtsp://" + host + ":" + std::to_string(port) + path;
  Connection conn(co_await asio::this_coro::executor);
  if (auto connected = co_await connect(conn, host, port); !connected) co_return Error{connected.error()};
  auto first = co_await exchange(conn, "DESCRIBE", address, std::nullopt);
  if (!first || first->status != 401) co_return first;
  auto challenge = parse_challenge(first->text);
  if (!challenge) co_return first;
  std::string authorization = authorization_value(*challenge, user, pass, "DESCRIBE", address);

  std::optional<Result<RtspResponse>> second;
  if (conn.reusable()) {
    auto same = co_await exchange(conn, "DESCRIBE", address, authorization);
    // A camera that hung up meanwhile, or that answers only one request per
    // connection, gets the retry on a connection of its own.
    if (same) second.emplace(std::move(same));
  }
  if (!second) {
    // One connection to a camera at a time: many accept no more.
    conn.close();
    second.emplace(co_await exchange_once("DESCRIBE", address, host, port, authorization));
  }
  if (*second && !(*second)->server) (*second)->server = first->server;
  co_return std::move(*second);
}

}  // namespace

asio::awaitable<Result<RtspResponse>> rtsp_request(std::string method, std::string address, std::string host,
                                                   std::uint16_t port, std::optional<std::string> authorization) {
  try {
    co_return co_await exchange_once(std::move(method), std::move(address), std::move(host), port,
                                     std::move(authorization));
  } catch (const std::exception& e) {
    co_return Error{camera_unforeseen(e.what())};
  }
}

asio::awaitable<Result<RtspResponse>> describe_path(std::string host, std::uint16_t port, std::string path,
                                                    std::string user, std::string pass) {
  try {
    co_return co_await describe_on_connections(std::move(host), port, std::move(path), std::move(user),
                                               std::move(pass));
  } catch (const std::exception& e) {
    co_return Error{camera_unforeseen(e.what())};
  }
}

asio::awaitable<Result<DescribedPath>> describe_following(std::string host, std::uint16_t port, std::string path,
                                                          std::string user, std::string pass) {
  for (int redirects = 0;; ++redirects) {
    auto r = co_await describe_path(host, port, path, user, pass);
    if (!r) co_return Error{r.error()};
    if (redirects < kRtspMaxRedirects && (r->status == 301 || r->status == 302)) {
      auto locations = header_values(r->text.substr(0, r->text.find("\r\n\r\n")), "Location");
      if (!locations.empty())
        if (auto next = same_camera_redirect(locations.front(), host, port)) {
          path = std::move(*next);
          continue;
        }
    }
    co_return DescribedPath{std::move(*r), std::move(path)};
  }
}

}  // namespace mv
