/*
 * Turns one web view request into a reply held whole in memory. The address and method are checked
 * first, then the path is decoded and vetted as text, and only a path that passes reaches the
 * disk. The same vetted name picks the file, its content type and whether the policy header is
 * added. No state is kept between calls.
 */
#include "app_files.hpp"

#include <array>
#include <optional>
#include <utility>

#include "app_address.hpp"
#include "core/util/file_io.hpp"
#include "shell/content_policy.hpp"

namespace mv::shell::win {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file a request path names, relative to the ui folder, or nothing when the
// path could leave the folder or name something that is not a plain file name.
std::optional<std::string> relative_file(std::string_view path) {
  // Decoding comes before the segment checks, so "%2e%2e" is judged as "..". It runs once: "%252e"
  // ends as the literal text "%2e".
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      // Both digits must be present: for "a%4", i is 1 and the size 3, so 1 + 2 >= 3 refuses it.
      if (i + 2 >= path.size()) return std::nullopt;
      const int hi = hex_digit(path[i + 1]), lo = hex_digit(path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      decoded.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  // A folder address means its index page: "/" becomes "/index.html", then "index.html". Leading
  // slashes must go, because joining a rooted path to ui_root would drop ui_root's folders.
  if (decoded.empty() || decoded.back() == '/') decoded += "index.html";
  while (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  // Segment by segment: no way up, no drive, stream or device names, no hidden files.
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string_view segment = std::string_view(decoded).substr(start, end - start);
    // An empty segment is a doubled slash, as in "a//b"; the dot test covers "." and ".." as well
    // as hidden names.
    if (segment.empty() || segment.front() == '.') return std::nullopt;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative in a signed char and count as
    // control characters.
    for (char c : segment)
      if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    start = end + 1;
  }
  return decoded;
}

// The body stays empty, and no-store keeps a refusal from being reused once the file exists.
FileReply refuse(int status, const char* reason) {
  FileReply r;
  r.status = status;
  r.reason = reason;
  r.headers = "Content-Type: text/plain;charset=utf-8\r\nCache-Control: no-store";
  return r;
}

}  // namespace

std::string content_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
      {".html", "text/html;charset=utf-8"},
      {".js", "text/javascript;charset=utf-8"},
      {".mjs", "text/javascript;charset=utf-8"},
      {".css", "text/css;charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain;charset=utf-8"},
  }};
  // Each tail includes its dot, so "x.mjs" does not match ".js" and the table's order does not
  // matter.
  for (const auto& [tail, type] : kTypes)
    if (ends_with(name, tail)) return std::string(type);
  return "application/octet-stream";
}

FileReply serve_app_file(std::string_view method, std::string_view view_url, const std::filesystem::path& ui_root) {
  // Passing this also guarantees that the path cut out below starts with a slash.
  if (!is_app_document(view_url)) return refuse(403, "Forbidden");
  if (method != "GET") return refuse(405, "Method Not Allowed");
  std::string_view path = view_url.substr(kViewOrigin.size());
  // Cut before decoding, so an escaped "%3F" stays part of the file name.
  path = path.substr(0, path.find_first_of("?#"));
  const auto relative = relative_file(path);
  if (!relative) return refuse(403, "Forbidden");
  const std::filesystem::path file = ui_root / std::filesystem::path(*relative).make_preferred();
  std::error_code ec;
  // With ec, a failed lookup gives false instead of throwing; folders end here too.
  if (!std::filesystem::is_regular_file(file, ec)) return refuse(404, "Not Found");
  auto body = read_file(file);
  if (!body) return refuse(404, "Not Found");
  FileReply r;
  r.status = 200;
  r.reason = "OK";
  r.body = std::move(*body);
  r.headers = "Content-Type: " + content_type_for(*relative) +
              "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-cache";
  if (ends_with(*relative, ".html")) r.headers += std::string("\r\nContent-Security-Policy: ") + kClientContentPolicy;
  return r;
}

}  // namespace mv::shell::win
