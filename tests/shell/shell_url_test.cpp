// Addresses as the shell's decisions read them (shell/common/shell_url.hpp).
#include <gtest/gtest.h>

#include "shell/common/shell_url.hpp"

using namespace mv::shell;

// Pins how an address is split into its parts, and which addresses count as the panel, as the
// client's own pages or as one site. Scheme and host come out in lower case, while the user part
// keeps its case.
TEST(ShellUrl, ReadsSchemeHostPortAndPathAsABrowserDoes) {
  const Url u = parse_url("HTTP://User@127.0.0.1:8123/panel/x?y=1#z");
  EXPECT_EQ(u.scheme, "http");
  EXPECT_EQ(u.userinfo, "User");
  EXPECT_EQ(u.host, "127.0.0.1");
  EXPECT_EQ(u.port, 8123);
  EXPECT_EQ(u.path, "/panel/x");
  EXPECT_EQ(parse_url("mv://APP/").host, "app");
  EXPECT_EQ(parse_url("about:blank").scheme, "about");
  EXPECT_EQ(parse_url("about:blank").host, "");
  EXPECT_EQ(parse_url("http://[::1]:80/").host, "[::1]");
  EXPECT_EQ(parse_url("http://[::1]:80/").port, 80);
  // 99999 is above 65535, the highest port, and comes out as -1 instead of wrapping round to some
  // other valid port.
  EXPECT_EQ(parse_url("http://h:99999/").port, -1);
}

TEST(ShellUrl, ThePanelIsLoopbackAtItsExplicitPortOnly) {
  EXPECT_TRUE(is_panel_page("http://127.0.0.1:8000/panel/", 8000));
  EXPECT_TRUE(is_panel_page("http://127.0.0.1:8000/login", 8000));
  // Port 80 is what http means when none is written, yet the address must still spell it out to
  // match.
  EXPECT_FALSE(is_panel_page("http://127.0.0.1/panel/", 80));
  EXPECT_FALSE(is_panel_page("http://127.0.0.1:8001/panel/", 8000));
  EXPECT_FALSE(is_panel_page("http://localhost:8000/panel/", 8000));
  EXPECT_EQ(panel_address(8123), "http://127.0.0.1:8123/panel/");
}

TEST(ShellUrl, TheClientPagesAndTheirRoot) {
  EXPECT_TRUE(is_app_url("mv://app/index.html"));
  EXPECT_FALSE(is_app_url("mv://other/"));
  EXPECT_FALSE(is_app_url("https://app.mv-cuentra.invalid/"));
  EXPECT_EQ(root_of("mv://app/index.html?x#y"), "mv://app/");
  EXPECT_EQ(root_of("http://127.0.0.1:8000/panel/?a=1"), "http://127.0.0.1:8000/");
  EXPECT_TRUE(same_site("mv://app/", "mv://app/x"));
  EXPECT_FALSE(same_site("mv://app/", "http://127.0.0.1:8000/"));
  // Neither address has a host, so the shared scheme is enough here.
  EXPECT_TRUE(same_site("about:blank", "about:srcdoc"));
}
