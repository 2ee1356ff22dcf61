#include "core/services/text_lines.hpp"

#include <algorithm>
#include <array>

#include "base/text_utf8.hpp"
#include "platform/error_text.hpp"

namespace mv {

namespace {

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool authority_end(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '<' || c == '>';
}

}  // namespace

std::optional<std::string> last_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.back() == '\n') text.remove_suffix(1);
  std::size_t start = text.rfind('\n');
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) || c == '.' || c == '-' || c == '_';
}

// A typed address may carry "/", "#", "?" or a space in its password, unencoded:
// "rtsp://admin:pa/ss word@10.0.0.5/s1". The password then runs to the first "@"
// that is followed by a host (name, IPv4 or [IPv6]), an optional port and the
// end of the address, before the next address on the line. Digits right after
// the colon and then the end of the address are a port ("host:554/x@y"), not a
// password.
std::optional<std::size_t> typed_password_end(const std::string& line, std::size_t colon) {
  std::size_t d = colon + 1;
  while (d < line.size() && digit(line[d])) ++d;
  if (d > colon + 1 && (d == line.size() || authority_end(line[d]))) return std::nullopt;
  const std::size_t limit = std::min(line.find("://", colon), line.size());
  for (std::size_t at = line.find('@', colon + 1); at != std::string::npos && at < limit; at = line.find('@', at + 1)) {
    std::size_t h = at + 1;
    if (h < line.size() && line[h] == '[') {
      h = line.find(']', h);
      if (h == std::string::npos) break;
      ++h;
    } else {
      while (h < line.size() && host_char(line[h])) ++h;
      if (h == at + 1) continue;
    }
    if (h < line.size() && line[h] == ':') {
      ++h;
      while (h < line.size() && digit(line[h])) ++h;
    }
    if (h == line.size() || authority_end(line[h])) return at;
  }
  return std::nullopt;
}

}  // namespace

std::string mask_credentials(std::string line) {
  std::size_t pos = 0;
  while ((pos = line.find("://", pos)) != std::string::npos) {
    std::size_t scheme_start = pos;
    while (scheme_start > 0 && scheme_char(line[scheme_start - 1])) --scheme_start;
    std::size_t auth = pos + 3;
    if (scheme_start == pos) {
      pos = auth;
      continue;
    }
    std::size_t end = auth;
    while (end < line.size() && !authority_end(line[end])) ++end;
    std::size_t at = line.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= auth && at < end) {
      std::size_t colon = line.find(':', auth);
      if (colon != std::string::npos && colon < at) {
        line.replace(colon + 1, at - colon - 1, "***");
        end = colon + 1 + 3 + (end - at);
      }
    } else if (end < line.size() && line[end] != '"' && line[end] != '\'' && line[end] != '<' && line[end] != '>') {
      // No "@" before the address seemed to end: a password typed with one of
      // the end characters in it.
      std::size_t colon = line.find(':', auth);
      if (colon != std::string::npos && colon < end) {
        if (auto typed_at = typed_password_end(line, colon)) {
          line.replace(colon + 1, *typed_at - colon - 1, "***");
          end = colon + 1 + 3;
        }
      }
    }
    pos = end;
  }
  return line;
}

namespace {

std::string_view trim_spaces(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The counting agent's own words (hub/morvask_hub): the line it prints once
// images arrive, and the ones it prints when they stop.
constexpr std::string_view kCountingPrefix = "Contando en la cámara ";
constexpr std::array<std::string_view, 3> kNoFramesPrefixes = {
    "La cámara no manda imagen",         // frames stopped a few seconds ago; the agent still waits
    "La cámara dejó de mandar imagen",   // no frame within its limit: it ends
    "Se perdió la imagen de la cámara",  // the stream ended: it ends
};

}  // namespace

std::optional<bool> counting_news(std::string_view camera_id, std::string_view line) {
  line = trim_spaces(line);
  if (starts_with(line, kCountingPrefix) && !camera_id.empty()) {
    std::string_view rest = line.substr(kCountingPrefix.size());
    if (!starts_with(rest, camera_id)) return std::nullopt;
    rest.remove_prefix(camera_id.size());
    if (rest.empty() || rest == "." || starts_with(rest, " (")) return true;
    return std::nullopt;
  }
  for (std::string_view prefix : kNoFramesPrefixes)
    if (starts_with(line, prefix)) return false;
  return std::nullopt;
}

bool reports_disk_full(std::string_view line) {
  // Anywhere in the line: uvicorn puts its own level word in front of a start-up failure.
  constexpr std::string_view sentence = platform::kDiskFullText;
  return line.find(sentence.substr(0, sentence.find('.'))) != std::string_view::npos;
}

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t nl = bytes.find('\n');
    std::string_view chunk = nl == std::string_view::npos ? bytes : bytes.substr(0, nl);
    if (!truncated_) {
      // One byte of slack keeps a carriage return that ends a full-length line.
      std::size_t room = max_ + 1 > pending_.size() ? max_ + 1 - pending_.size() : 0;
      if (chunk.size() > room) {
        pending_.append(chunk.substr(0, room));
        truncated_ = true;
      } else {
        pending_.append(chunk);
      }
    }
    if (nl == std::string_view::npos) return;
    emit();
    bytes.remove_prefix(nl + 1);
  }
}

void LineSplitter::finish() {
  if (!pending_.empty() || truncated_) emit();
}

void LineSplitter::emit() {
  if (!pending_.empty() && pending_.back() == '\r' && !truncated_) pending_.pop_back();
  if (pending_.size() > max_) {
    pending_.resize(max_);
    truncated_ = true;
  }
  // A cut line says so; a character split by the cut shows as U+FFFD.
  sink_(truncated_ ? utf8_lossy(pending_) + "…" : utf8_lossy(pending_));
  pending_.clear();
  truncated_ = false;
}

}  // namespace mv
