#pragma once
// The minimal RTSP/1.0 client the probe asks its questions with: status line,
// headers and any described body read as text within fixed limits, at most one
// authenticated retry. Never sets up a session or reads media.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/cameras/rtsp_text.hpp"
#include "base/result.hpp"

namespace mv {

inline constexpr std::chrono::seconds kRtspConnectLimit{4};
inline constexpr std::chrono::seconds kRtspReadLimit{4};
inline constexpr std::size_t kRtspReadBuffer = 8192;
inline constexpr std::size_t kRtspKeepUpTo = 65536;
inline constexpr int kRtspMaxRedirects = 3;

struct RtspResponse {
  std::uint16_t status = 0;
  std::optional<std::string> server;
  std::string text;  // everything received: status line, headers, any body bytes with them
  // The body its Content-Length announced (empty without one), present only
  // when the header block ended and that whole body arrived within the limits.
  std::optional<std::string> body;
};

// One exchange on a connection of its own. `host` may be a name or an IP literal.
// Errors are the exchange's fixed Spanish sentences, with what to do and the
// system's own words after them (base/failure_text.hpp).
boost::asio::awaitable<Result<RtspResponse>> rtsp_request(std::string method, std::string address, std::string host,
                                                          std::uint16_t port, std::optional<std::string> authorization);

// DESCRIBE rtsp://host:port/path, retried once with credentials after a 401
// that carries a usable challenge. The retry goes on the same connection while
// the camera keeps it open (a nonce may be good only on the connection that
// issued it), on a new one when the camera closed it.
boost::asio::awaitable<Result<RtspResponse>> describe_path(std::string host, std::uint16_t port, std::string path,
                                                           std::string user, std::string pass);

struct DescribedPath {
  RtspResponse response;
  std::string path;  // where the answer came from, after any redirects
};

// describe_path, following a 301 or 302 to another path of the same camera
// (same host and port, same credentials) up to kRtspMaxRedirects times. Any
// other redirect is returned as it came.
boost::asio::awaitable<Result<DescribedPath>> describe_following(std::string host, std::uint16_t port, std::string path,
                                                                 std::string user, std::string pass);

}  // namespace mv
