#include "core/session/access_code.hpp"

#include <nlohmann/json.hpp>

namespace mv {

std::string access_code_error() {
  // append, not +: GCC 12 takes the rvalue operator+ for an out-of-bounds copy (-Warray-bounds).
  return std::string("El código de acceso no es válido: copialo completo, empieza con ").append(kAccessCodePrefix);
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::optional<std::string> decode_base64url(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;  // stray low bits
  return out;
}

Result<AccessCode> parse_access_code(const std::string& text) {
  const std::string code = trim(text);
  const std::string prefix = kAccessCodePrefix;
  if (code.size() < 4 || code.compare(0, prefix.size(), prefix) != 0) return fail(access_code_error());
  std::string rest = code.substr(prefix.size());
  while (!rest.empty() && rest.back() == '=') rest.pop_back();
  auto bytes = decode_base64url(rest);
  if (!bytes) return fail(access_code_error());
  auto doc = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return fail(access_code_error());
  AccessCode ac;
  if (auto u = doc.find("u"); u != doc.end() && u->is_string()) ac.public_url = u->get<std::string>();
  while (!ac.public_url.empty() && ac.public_url.back() == '/') ac.public_url.pop_back();
  if (auto t = doc.find("t"); t != doc.end() && t->is_string()) ac.tunnel_token = t->get<std::string>();
  if (ac.public_url.rfind("https://", 0) != 0 || ac.public_url.size() <= 7 || ac.tunnel_token.size() < 40)
    return fail(access_code_error());
  return ac;
}

}  // namespace mv
