// Access codes and remote-access settings; runs against the real Secret Service.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/overview/overview.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/session/access_code.hpp"
#include "core/session/remote_settings.hpp"
#include "test_support.hpp"

using namespace mv;

namespace {

std::string b64url(const std::string& bytes, bool pad) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += a[(n >> k) & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += a[(n >> 18) & 63];
    out += a[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (bytes.size() - i == 2) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += a[(n >> 18) & 63];
    out += a[(n >> 12) & 63];
    out += a[(n >> 6) & 63];
    if (pad) out += "=";
  }
  return out;
}

std::string code_for(const nlohmann::json& payload, bool pad = false) {
  return std::string(kAccessCodePrefix) + b64url(payload.dump(), pad);
}

const std::string kToken40(40, 't');

}  // namespace

TEST(AccessCode, ParsingRules) {
  // A payload whose encoding needs padding and has '-'/'_' in it.
  nlohmann::json base = {{"u", "https://mi-local.example.com//"}, {"t", kToken40 + "~?>"}, {"x", 1}};
  std::string canonical = code_for(base);
  ASSERT_NE(canonical.find_first_of("-_"), std::string::npos) << "payload should exercise the url alphabet";
  std::string standard = canonical;
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;

  struct Case {
    const char* what;
    std::string code;
    bool ok;
  };
  const Case cases[] = {
      {"plain", canonical, true},
      {"spaces and a line break around it", "  \n" + canonical + " \r\n", true},
      {"with padding", code_for(base, true), true},
      {"standard alphabet", standard, false},
      {"other prefix", "XX1." + canonical.substr(4), false},
      {"lower-case prefix", "mv1." + canonical.substr(4), false},
      {"prefix only", kAccessCodePrefix, false},
      {"cut short", canonical.substr(0, canonical.size() - 5), false},
      {"plain http", code_for({{"u", "http://mi-local.example.com"}, {"t", kToken40}}), false},
      {"https with nothing after it", code_for({{"u", "https://"}, {"t", kToken40}}), false},
      {"token of 39", code_for({{"u", "https://a.example"}, {"t", std::string(39, 't')}}), false},
      {"token of 40", code_for({{"u", "https://a.example"}, {"t", kToken40}}), true},
      {"token not text", code_for({{"u", "https://a.example"}, {"t", 12345}}), false},
      {"not an object", code_for(nlohmann::json::array({"https://a.example", kToken40})), false},
      {"not JSON", std::string(kAccessCodePrefix) + b64url("hola", false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_access_code(c.code);
    EXPECT_EQ(r.ok(), c.ok);
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "El código de acceso no es válido: copialo completo, empieza con MV1.");
    }
  }
  auto parsed = parse_access_code(canonical);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->public_url, "https://mi-local.example.com");
  EXPECT_EQ(parsed->tunnel_token, kToken40 + "~?>");
}

TEST(RemoteSettings, Transitions) {
  test::TempDir dir;
  boost::asio::io_context io;
  AppState state;
  state.services = make_supervisor(io.get_executor());
  state.config_path = dir.path / "config.json";
  state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
  UpdateState updates;
  delete_secret(kTunnelTokenEntry);
  const std::string code = code_for({{"u", "https://kiosco.example.com/"}, {"t", kToken40}});

  // Turning on with nothing stored yet.
  auto refused = set_remote(state, true, false, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Falta el código de acceso: lo genera el instalador de MV Cuentra.");
  EXPECT_FALSE(std::filesystem::exists(state.config_path));

  // A bad code changes nothing.
  EXPECT_FALSE(set_remote(state, true, false, std::string("MV1.nope")).ok());
  EXPECT_EQ(read_secret(kTunnelTokenEntry), "");

  // A new code with enabled false: token and address kept, remote access off.
  ASSERT_TRUE(set_remote(state, false, true, code).ok());
  EXPECT_EQ(read_secret(kTunnelTokenEntry), kToken40);
  EXPECT_EQ(state.config.get().remote, (Remote{false, "https://kiosco.example.com", true}));
  EXPECT_EQ(load_config(state.config_path).remote, state.config.get().remote);

  // Turning on without a code uses what is stored.
  ASSERT_TRUE(set_remote(state, true, false, std::string("   ")).ok());
  EXPECT_EQ(state.config.get().remote, (Remote{true, "https://kiosco.example.com", false}));

  // Turning off keeps the token; the overview still says it is set.
  ASSERT_TRUE(set_remote(state, false, false, std::nullopt).ok());
  EXPECT_EQ(state.config.get().remote.enabled, false);
  EXPECT_EQ(read_secret(kTunnelTokenEntry), kToken40);
  state.unlocked.set(true);
  EXPECT_EQ(overview(state, updates, 0)["tunnel_token_set"], true);

  // Neither the token nor the code ever reaches the configuration file.
  std::string file = test::slurp(state.config_path);
  EXPECT_EQ(file.find(kToken40), std::string::npos);
  EXPECT_EQ(file.find(code.substr(4, 20)), std::string::npos);
  delete_secret(kTunnelTokenEntry);
}
