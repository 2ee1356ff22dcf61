#include "app_address.hpp"

#include <cctype>

namespace mv::shell::win {

namespace {

// `url` starts with `origin` (scheme and host compared without case) and the
// origin ends there: at a path, query or fragment, or at the end.
bool starts_with_origin(std::string_view url, std::string_view origin) {
  if (url.size() < origin.size()) return false;
  for (std::size_t i = 0; i < origin.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != std::tolower(static_cast<unsigned char>(origin[i])))
      return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string rebase(std::string_view url, std::string_view from, std::string_view to) {
  std::string rest(url.substr(from.size()));
  if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
  return std::string(to) + rest;
}

}  // namespace

std::string to_view_url(std::string_view url) {
  return starts_with_origin(url, kProtocolOrigin) ? rebase(url, kProtocolOrigin, kViewOrigin) : std::string(url);
}

std::string to_protocol_url(std::string_view url) {
  return starts_with_origin(url, kViewOrigin) ? rebase(url, kViewOrigin, kProtocolOrigin) : std::string(url);
}

bool is_app_document(std::string_view view_url) {
  return view_url.size() > kViewOrigin.size() && view_url.substr(0, kViewOrigin.size()) == kViewOrigin &&
         view_url[kViewOrigin.size()] == '/';
}

}  // namespace mv::shell::win
