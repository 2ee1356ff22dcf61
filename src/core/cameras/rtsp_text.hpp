#pragma once
// The text side of our RTSP/1.0 exchanges: request lines, the status line,
// headers and WWW-Authenticate challenges. No sockets here (see rtsp_client),
// standard library only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv {

inline constexpr std::string_view kRtspUserAgent = "Morvask/0.1";

// CSeq counts the requests of one connection from 1.
std::string rtsp_request_text(std::string_view method, std::string_view address,
                              const std::optional<std::string>& authorization, unsigned cseq = 1);

// The status code of a response's first line, when that line is an RTSP status
// line ("RTSP/…" then an unsigned 16-bit code, "+" allowed); nothing otherwise.
std::optional<std::uint16_t> rtsp_status_code(std::string_view text);

// Every value of header `name` (ASCII case ignored), trimmed, in line order.
std::vector<std::string> header_values(std::string_view text, std::string_view name);

// The body length a header block announces: 0 without "Content-Length",
// nothing when the header is not a plain decimal number or when two disagree.
std::optional<std::uint64_t> content_length(std::string_view head);

// Whether the camera said it closes the connection after this answer.
bool says_close(std::string_view head);

// A DESCRIBE answer describes a stream we can show: an SDP body (typed
// application/sdp, or untyped and beginning like one) with a video media line.
bool describes_video(std::string_view head, std::string_view body);

// The path a 301/302 "Location" sends us to, when it stays on the same camera
// (same host, ASCII case ignored, and same port; 554 when the address names
// none), or is a path alone. Credentials in it are not taken. Nothing otherwise.
std::optional<std::string> same_camera_redirect(std::string_view location, std::string_view host, std::uint16_t port);

struct Challenge {
  enum class Scheme { basic, digest };
  Scheme scheme = Scheme::basic;
  std::string realm;  // Digest only; empty when the camera sent none
  std::string nonce;  // Digest only
  std::optional<std::string> opaque;
  std::optional<std::string> qop;
};

// name=value pairs after "Digest", values unquoted, in order.
std::vector<std::pair<std::string, std::string>> parse_digest_params(std::string_view text);

// Digest when a Digest challenge carries a nonce, else Basic when offered.
std::optional<Challenge> parse_challenge(std::string_view text);

}  // namespace mv
