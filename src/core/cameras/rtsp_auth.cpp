#include "core/cameras/rtsp_auth.hpp"

#include "base/text_utf8.hpp"
#include "platform/digest.hpp"

namespace mv {

std::string md5_hex(std::string_view data) { return platform::md5_hex(data); }

std::string base64(std::string_view data) { return platform::base64_encode(data); }

namespace {

// Not "quoted": with <iomanip> in view, argument-dependent lookup would pick std::quoted.
std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Cameras that offer "auth,auth-int" get plain auth: we never send a body to
// integrity-protect. A camera that offers only auth-int gets its own word back.
std::optional<std::string> chosen_qop(const std::optional<std::string>& offered) {
  if (!offered) return std::nullopt;
  std::string_view rest = *offered;
  while (true) {
    std::size_t comma = rest.find(',');
    if (trim(rest.substr(0, comma)) == "auth") return std::string("auth");
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return offered;
}

}  // namespace

std::string authorization_value(const Challenge& c, std::string_view user, std::string_view pass,
                                std::string_view method, std::string_view address) {
  if (c.scheme == Challenge::Scheme::basic) return "Basic " + base64(std::string(user) + ":" + std::string(pass));

  auto qop = chosen_qop(c.qop);
  std::string ha1 = md5_hex(std::string(user) + ":" + c.realm + ":" + std::string(pass));
  std::string ha2 = md5_hex(std::string(method) + ":" + std::string(address));
  std::string response = qop ? md5_hex(ha1 + ":" + c.nonce + ":" + std::string(kDigestNc) + ":" +
                                       std::string(kDigestCnonce) + ":" + *qop + ":" + ha2)
                             : md5_hex(ha1 + ":" + c.nonce + ":" + ha2);

  std::string v = "Digest username=" + in_quotes(user) + ", realm=" + in_quotes(c.realm) +
                  ", nonce=" + in_quotes(c.nonce) + ", uri=" + in_quotes(address) + ", response=" + in_quotes(response);
  if (qop) v += ", qop=" + *qop + ", nc=" + std::string(kDigestNc) + ", cnonce=" + in_quotes(kDigestCnonce);
  if (c.opaque) v += ", opaque=" + in_quotes(*c.opaque);
  return v;
}

}  // namespace mv
