#pragma once
// The minimal RTSP/1.0 client the probe asks its questions with: one request
// per TCP connection, status line and headers read as text, at most one
// authenticated retry. Never reads SDP, never sets up a session.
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

struct RtspResponse {
  std::uint16_t status = 0;
  std::optional<std::string> server;
  std::string text;  // everything received: status line, headers, any body bytes with them
};

// One exchange on a connection of its own. `host` may be a name or an IP literal.
// Errors are the plain Spanish texts the probe shows, with the system's own words
// as their detail (base/failure_text.hpp).
boost::asio::awaitable<Result<RtspResponse>> rtsp_request(std::string method, std::string address, std::string host,
                                                          std::uint16_t port,
                                                          std::optional<std::string> authorization);

// DESCRIBE rtsp://host:port/path, retried once with credentials after a 401
// that carries a usable challenge.
boost::asio::awaitable<Result<RtspResponse>> describe_path(std::string host, std::uint16_t port, std::string path,
                                                           std::string user, std::string pass);

}  // namespace mv
