#include "core/cameras/rtsp_text.hpp"

#include "base/text_utf8.hpp"

namespace mv {

std::string rtsp_request_text(std::string_view method, std::string_view address,
                              const std::optional<std::string>& authorization, unsigned cseq) {
  std::string t;
  t.append(method).append(" ").append(address).append(" RTSP/1.0\r\n");
  t.append("CSeq: ").append(std::to_string(cseq)).append("\r\n");
  t.append("User-Agent: ").append(kRtspUserAgent).append("\r\n");
  if (method == "DESCRIBE") t.append("Accept: application/sdp\r\n");
  if (authorization) t.append("Authorization: ").append(*authorization).append("\r\n");
  t.append("\r\n");
  return t;
}

std::optional<std::uint16_t> rtsp_status_code(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto words = split_whitespace(line);
  if (words.size() < 2) return std::nullopt;
  if (words[0].size() < 5 || words[0].substr(0, 5) != "RTSP/") return std::nullopt;
  std::string_view code = words[1];
  if (!code.empty() && code.front() == '+') code.remove_prefix(1);
  if (code.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<std::string> header_values(std::string_view text, std::string_view name) {
  std::vector<std::string> values;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (iequals_ascii(trim(line.substr(0, colon)), name)) values.emplace_back(trim(line.substr(colon + 1)));
  }
  return values;
}

std::optional<std::uint64_t> content_length(std::string_view head) {
  std::optional<std::uint64_t> length;
  for (const std::string& v : header_values(head, "Content-Length")) {
    if (v.empty() || v.size() > 15) return std::nullopt;  // 15 digits: far past any limit, no overflow
    std::uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (length && *length != n) return std::nullopt;
    length = n;
  }
  return length.value_or(0);
}

bool says_close(std::string_view head) {
  for (const std::string& v : header_values(head, "Connection")) {
    std::string_view rest = v;
    while (true) {
      std::size_t comma = rest.find(',');
      if (iequals_ascii(trim(rest.substr(0, comma)), "close")) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

bool describes_video(std::string_view head, std::string_view body) {
  auto types = header_values(head, "Content-Type");
  if (!types.empty()) {
    std::string_view type = trim(std::string_view(types.front()).substr(0, types.front().find(';')));
    if (!iequals_ascii(type, "application/sdp")) return false;
  } else if (body.substr(0, 2) != "v=") {
    return false;
  }
  while (!body.empty()) {
    std::size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body = nl == std::string_view::npos ? std::string_view{} : body.substr(nl + 1);
    if (line.substr(0, 8) == "m=video ") return true;
  }
  return false;
}

std::optional<std::string> same_camera_redirect(std::string_view location, std::string_view host, std::uint16_t port) {
  location = trim(location);
  if (location.empty()) return std::nullopt;
  if (location.front() == '/') return std::string(location);
  if (!istarts_with_ascii(location, "rtsp://")) return std::nullopt;
  std::string_view rest = location.substr(7);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view named_host = authority;
  std::uint32_t named_port = 554;
  if (std::size_t colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    named_host = authority.substr(0, colon);
    std::string_view digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    named_port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      named_port = named_port * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  if (!iequals_ascii(named_host, host) || named_port != port) return std::nullopt;
  return path;
}

std::vector<std::pair<std::string, std::string>> parse_digest_params(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> params;
  std::string_view rest = trim(text);
  while (!rest.empty()) {
    std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    std::string_view name = trim(rest.substr(0, eq));
    while (!name.empty() && name.front() == ',') name.remove_prefix(1);
    name = trim(name);
    std::string_view value_part = trim_start(rest.substr(eq + 1));
    std::string_view value;
    if (!value_part.empty() && value_part.front() == '"') {
      // Quoted: runs to the next quote. Cameras do not escape, so neither do we.
      std::size_t close = value_part.find('"', 1);
      if (close == std::string_view::npos) {
        value = value_part.substr(1);
        rest = {};
      } else {
        value = value_part.substr(1, close - 1);
        rest = value_part.substr(close + 1);
      }
    } else {
      std::size_t comma = value_part.find(',');
      value = trim(value_part.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : value_part.substr(comma);
    }
    params.emplace_back(std::string(name), std::string(value));
    rest = trim_start(rest);
    while (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
    rest = trim_start(rest);
  }
  return params;
}

namespace {

std::optional<std::string> param(const std::vector<std::pair<std::string, std::string>>& params,
                                 std::string_view name) {
  for (const auto& [n, v] : params)
    if (iequals_ascii(n, name)) return v;
  return std::nullopt;
}

}  // namespace

std::optional<Challenge> parse_challenge(std::string_view text) {
  auto values = header_values(text, "WWW-Authenticate");
  // Some cameras offer Basic first and Digest second; Digest wins when usable.
  // Only the first Digest offer counts: a nonce-less one falls back to Basic.
  for (const std::string& v : values) {
    if (!istarts_with_ascii(v, "digest")) continue;
    auto params = parse_digest_params(std::string_view(v).substr(6));
    if (auto nonce = param(params, "nonce")) {
      Challenge c;
      c.scheme = Challenge::Scheme::digest;
      c.nonce = *nonce;
      c.realm = param(params, "realm").value_or("");
      c.opaque = param(params, "opaque");
      c.qop = param(params, "qop");
      return c;
    }
    break;
  }
  for (const std::string& v : values)
    if (istarts_with_ascii(v, "basic")) return Challenge{};
  return std::nullopt;
}

}  // namespace mv
