#include "core/cameras/onvif_text.hpp"

#include <algorithm>

#include "base/text_utf8.hpp"

namespace mv {

std::string onvif_message_id_from_nanos(std::int64_t nanos) {
  std::uint64_t n = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits(32, '0');
  for (int i = 31; i >= 16 && n != 0; --i, n >>= 4) digits[static_cast<std::size_t>(i)] = kHex[n & 0xF];
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20);
}

std::string onvif_message_id(std::chrono::system_clock::time_point now) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return onvif_message_id_from_nanos(nanos);
}

std::string onvif_probe_message(std::string_view message_id) {
  std::string m;
  m += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  m += "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\""
       " xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
       " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
       " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">\n";
  m += "<e:Header><w:MessageID>uuid:";
  m += message_id;
  m += "</w:MessageID>"
       "<w:To e:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
       "<w:Action e:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action>"
       "</e:Header>\n";
  m += "<e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body>\n";
  m += "</e:Envelope>";
  return m;
}

std::optional<std::string> tag_text(std::string_view xml, std::string_view name) {
  std::size_t pos = 0;
  while (true) {
    std::size_t open = xml.find('<', pos);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = xml.find('>', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view content = xml.substr(open + 1, close - open - 1);
    pos = close + 1;
    if (!content.empty() && (content.front() == '/' || content.front() == '?')) continue;
    auto words = split_whitespace(content);
    std::string_view element = words.empty() ? std::string_view{} : words.front();
    std::size_t colon = element.rfind(':');
    std::string_view local = colon == std::string_view::npos ? element : element.substr(colon + 1);
    if (local != name) continue;
    if (!content.empty() && content.back() == '/') continue;
    std::size_t end = xml.find("</", pos);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(trim(xml.substr(pos, end - pos)));
  }
}

std::optional<std::string> host_of_address(std::string_view address) {
  std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view authority = address.substr(scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t bracket = authority.find(']');
    host = authority.substr(1, bracket == std::string_view::npos ? std::string_view::npos : bracket - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Scope values are URI path segments: "Front_Door%20Cam" means "Front Door Cam".
std::string decode_scope_value(std::string_view raw) {
  std::string bytes;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%' && i + 2 < raw.size()) {
      int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += c == '_' ? ' ' : c;
  }
  return std::string(trim(utf8_lossy(bytes)));
}

}  // namespace

std::optional<std::string> hint_from_scopes(std::string_view scopes) {
  static constexpr std::string_view kKeys[] = {"/name/", "/hardware/", "/mfr/", "/manufacturer/"};
  std::vector<std::string> words;
  for (std::string_view scope : split_whitespace(scopes)) {
    for (std::string_view key : kKeys) {
      std::size_t at = scope.find(key);
      if (at == std::string_view::npos) continue;
      std::string word = decode_scope_value(scope.substr(at + key.size()));
      if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
  }
  if (words.empty()) return std::nullopt;
  std::string hint = words.front();
  for (std::size_t i = 1; i < words.size(); ++i) hint += " " + words[i];
  return hint;
}

std::optional<ProbeMatch> parse_probe_match(std::string_view text) {
  auto x = tag_text(text, "XAddrs");
  if (!x) return std::nullopt;
  ProbeMatch m;
  for (std::string_view a : split_whitespace(*x)) m.xaddrs.emplace_back(a);
  if (m.xaddrs.empty()) return std::nullopt;
  if (auto s = tag_text(text, "Scopes")) m.hint = hint_from_scopes(*s);
  return m;
}

bool record_answer(std::vector<OnvifDevice>& devices, std::string_view text, std::string_view sender_ip) {
  auto match = parse_probe_match(text);
  if (!match) return false;
  std::string ip(sender_ip);
  for (const std::string& a : match->xaddrs) {
    if (auto host = host_of_address(a)) {
      ip = *host;
      break;
    }
  }
  // Devices answer both of our probes; the second answer adds nothing.
  for (const OnvifDevice& d : devices)
    if (d.ip == ip) return false;
  // The match's own EndpointReference, not an Address a header may carry.
  const std::size_t ref = text.find("EndpointReference");
  std::optional<std::string> endpoint = ref == std::string_view::npos ? std::nullopt
                                                                      : tag_text(text.substr(ref), "Address");
  if (endpoint && endpoint->empty()) endpoint.reset();
  devices.push_back(OnvifDevice{std::move(ip), std::move(match->xaddrs), std::move(match->hint), std::move(endpoint)});
  return true;
}

}  // namespace mv
