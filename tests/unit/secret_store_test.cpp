// Runs against the real Secret Service (gnome-keyring started by scripts/test).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/overview/overview.hpp"
#include "core/secrets/secret_store.hpp"
#include "platform/platform.hpp"

using namespace mv;

namespace {

std::string utf16_units(std::size_t n) { return std::string(n, 'k'); }

}  // namespace

TEST(SecretStore, StoreReadDeleteAndEmptyMeansMissing) {
  const std::string user = "app:prueba-basica";
  delete_secret(user);
  EXPECT_EQ(read_secret(user), "");
  ASSERT_TRUE(store_secret(user, "ñandú-😀-clave").ok());
  EXPECT_EQ(read_secret(user), "ñandú-😀-clave");
  ASSERT_TRUE(store_secret(user, "otra").ok());  // replaces
  EXPECT_EQ(read_secret(user), "otra");
  ASSERT_TRUE(store_secret(user, "").ok());
  EXPECT_EQ(read_secret(user), "");
  delete_secret(user);
  delete_secret(user);  // a missing entry is fine
  EXPECT_EQ(read_secret(user), "");
}

TEST(SecretStore, ValuesBeyondTheStoreLimitsAreRefusedAndTheOldValueStays) {
  const std::string user = "camara-limite";
  ASSERT_TRUE(store_secret(user, "vieja").ok());
  // 1280 UTF-16 code units are 2560 bytes: the largest value allowed.
  EXPECT_TRUE(store_secret(user, utf16_units(1280)).ok());
  EXPECT_EQ(read_secret(user), utf16_units(1280));
  ASSERT_TRUE(store_secret(user, "vieja").ok());

  struct Case {
    const char* what;
    std::string user, value;
  };
  std::string emoji_640;  // 640 characters outside the BMP: 1280 units, exactly at the limit
  for (int i = 0; i < 640; ++i) emoji_640 += "😀";
  const Case cases[] = {
      {"one code unit too many", user, utf16_units(1281)},
      {"surrogate pairs count twice", user, emoji_640 + "x"},
      {"user name over 513 characters", std::string(514, 'u'), "x"},
      {"value not valid UTF-8", user, std::string("\xff\xfe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = store_secret(c.user, c.value);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("No se pudo guardar la clave: ", 0), 0u) << r.error();
  }
  EXPECT_EQ(read_secret(user), "vieja");
  EXPECT_TRUE(store_secret(user, emoji_640).ok());
  delete_secret(user);
}

TEST(SecretStore, EntriesOfAnotherServiceAreNeverSeen) {
  ASSERT_TRUE(platform::credential_write("OtroServicio", "camara-ajena", "secreto", "prueba").ok());
  EXPECT_EQ(read_secret("camara-ajena"), "");
  ASSERT_TRUE(store_secret("camara-ajena", "mio").ok());
  EXPECT_EQ(platform::credential_read("OtroServicio", "camara-ajena").value(), std::optional<std::string>("secreto"));
  EXPECT_EQ(read_secret("camara-ajena"), "mio");
  platform::credential_delete("OtroServicio", "camara-ajena");
  delete_secret("camara-ajena");
}

TEST(SecretStore, InvalidTextWrittenByAnotherProgramReadsAsEmpty) {
  // secret-tool stores the raw bytes it reads, the way another program could.
  int rc = std::system(
      "printf '\\377\\376\\000x' | secret-tool store --label=ajena xdg:schema com.mvdevs.morvask.Credential "
      "service Morvask username camara-rota");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read_secret("camara-rota"), "");
  delete_secret("camara-rota");
}

TEST(SecretStore, ChangesMadeByAnotherProgramAreReadAtOnce) {
  // A read remembers where it found the entry; another program may delete it,
  // store it anew (a new item) or overwrite it in place between two reads.
  const std::string user = "camara-compartida";
  const std::string attrs = " service Morvask username " + user;
  auto tool = [&](const std::string& what) { return std::system(("secret-tool " + what + attrs).c_str()); };
  ASSERT_TRUE(store_secret(user, "uno").ok());
  EXPECT_EQ(read_secret(user), "uno");
  ASSERT_EQ(tool("clear"), 0);
  EXPECT_EQ(read_secret(user), "");
  ASSERT_EQ(std::system(("printf dos | secret-tool store --label=otra xdg:schema com.mvdevs.morvask.Credential" + attrs)
                            .c_str()),
            0);
  EXPECT_EQ(read_secret(user), "dos");
  ASSERT_EQ(
      std::system(
          ("printf tres | secret-tool store --label=otra xdg:schema com.mvdevs.morvask.Credential" + attrs).c_str()),
      0);
  EXPECT_EQ(read_secret(user), "tres");
  ASSERT_EQ(tool("clear"), 0);
  ASSERT_TRUE(store_secret(user, "cuatro").ok());
  EXPECT_EQ(read_secret(user), "cuatro");
  delete_secret(user);
  EXPECT_EQ(read_secret(user), "");
}

TEST(SecretStore, DashboardSecretIsCreatedOnceAndKept) {
  delete_secret(kDashboardSecretEntry);
  std::string first = dashboard_secret();
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(dashboard_secret(), first);
  EXPECT_EQ(read_secret(kDashboardSecretEntry), first);
  delete_secret(kDashboardSecretEntry);
  EXPECT_NE(dashboard_secret(), first);  // a new random key, not a fixed one
}

TEST(SecretStore, OverviewReportsWhetherATunnelTokenIsStored) {
  boost::asio::io_context io;
  AppState state;
  state.services = make_supervisor(io.get_executor());
  UpdateState updates;
  delete_secret(kTunnelTokenEntry);
  EXPECT_EQ(overview(state, updates, 0)["tunnel_token_set"], false);
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, "eyJhIjoiYiJ9").ok());
  EXPECT_EQ(overview(state, updates, 0)["tunnel_token_set"], true);
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, "").ok());
  EXPECT_EQ(overview(state, updates, 0)["tunnel_token_set"], false);
  delete_secret(kTunnelTokenEntry);
}
