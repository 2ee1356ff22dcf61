// The app's own list of the web view's cookies (shell/common/cookies.hpp).
#include <gtest/gtest.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "shell/common/cookies.hpp"

using namespace mv::shell;
using nlohmann::json;

namespace {

// Drives a CookieJar by hand, with no web view behind it. Cookies go in through set_panel_cookie,
// as the app sets them, or through store_added and store_removed, as a store reports them, and
// panel_cookies reads the list back. attach() plays the arrival of a store, and from then on the
// messages meant for it collect in sent, in order. The clock is fixed, so expiry is exact; the
// callbacks hold this, so an attached Jar must not be moved or copied.
struct Jar {
  CookieJar jar;
  std::vector<json> sent;
  Jar() {
    jar.now = [] { return std::int64_t{1'800'000'000}; };
  }
  void attach() {
    track_cookies(jar, [this](const json& m) { sent.push_back(m); });
  }
};

TEST(Cookies, ASessionSetBeforeAnyWindowIsListedAndHandedToTheFirstStore) {
  Jar j;
  set_panel_cookie(j.jar, "mv_session=v1; Domain=127.0.0.1; Path=/; Max-Age=60; HttpOnly; SameSite=Lax", 8000);
  EXPECT_EQ(panel_cookies(j.jar, 8000), (std::vector<std::pair<std::string, std::string>>{{"mv_session", "v1"}}));
  j.attach();
  ASSERT_EQ(j.sent.size(), 1u);
  EXPECT_EQ(j.sent[0]["op"], "cookie_set");
  EXPECT_EQ(j.sent[0]["origin"], "http://127.0.0.1/");
  const auto again = parse_set_cookie(j.sent[0]["cookie"].get<std::string>(), 0);
  ASSERT_TRUE(again);
  // The fixed clock plus Max-Age, 1'800'000'000 + 60: the store is given a moment of expiry, not a
  // span that would start over at the hand-over.
  EXPECT_EQ(again->expires, std::optional<std::int64_t>(1'800'000'060));
  EXPECT_TRUE(again->http_only);
}

TEST(Cookies, TheStoresOwnReportReplacesTheOneSetWithoutADomain) {
  Jar j;
  j.attach();
  set_panel_cookie(j.jar, "mv_session=v1; Path=/", 8000);
  ASSERT_EQ(j.sent.size(), 1u);
  EXPECT_EQ(j.sent[0]["origin"], "http://127.0.0.1:8000/");
  store_added(j.jar, "mv_session=v1; domain=127.0.0.1; path=/");
  EXPECT_EQ(panel_cookies(j.jar, 8000).size(), 1u) << "one cookie, not two";
  store_removed(j.jar, "mv_session=v1; domain=127.0.0.1; path=/");
  EXPECT_TRUE(panel_cookies(j.jar, 8000).empty());
}

TEST(Cookies, OnlyThePanelsLiveCookiesAreListed) {
  Jar j;
  store_added(j.jar, "a=1; domain=127.0.0.1; path=/");
  store_added(j.jar, "b=2; domain=.127.0.0.1; path=/");
  store_added(j.jar, "c=3; domain=example.com; path=/");
  // Ten seconds after the epoch lies far before the fixed clock, so this one is already expired
  // when it is reported.
  store_added(j.jar, "d=4; domain=127.0.0.1; path=/; expires=Thu, 01 Jan 1970 00:00:10 GMT");
  store_added(j.jar, "nonsense");
  EXPECT_EQ(panel_cookies(j.jar, 8000), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));
  // Expired ones are not handed to a new store either; the other site's is.
  j.attach();
  std::vector<std::string> names;
  for (const json& m : j.sent) names.push_back(parse_set_cookie(m["cookie"].get<std::string>(), 0)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // Index 2 is c, because d had expired and the nonsense line never became a cookie.
  EXPECT_EQ(j.sent[2]["origin"], "http://example.com/");
}

TEST(Cookies, DeletedWithoutAStoreTheNextStoreIsTold) {
  Jar j;
  store_added(j.jar, "mv_session=v1; domain=127.0.0.1; path=/");
  delete_panel_cookie(j.jar, "mv_session", 8000);
  EXPECT_TRUE(panel_cookies(j.jar, 8000).empty());
  j.attach();
  ASSERT_EQ(j.sent.size(), 1u);
  EXPECT_EQ(j.sent[0]["op"], "cookie_delete");
  EXPECT_EQ(j.sent[0]["origin"], "http://127.0.0.1/");
  // Told once: a later store is not told again.
  forget_store(j.jar);
  // Emptied first, so that whatever is in sent afterwards can only come from the second attach().
  j.sent.clear();
  j.attach();
  EXPECT_TRUE(j.sent.empty());
}

TEST(Cookies, DeletedWhileAStoreIsThereItIsToldAtOnce) {
  Jar j;
  j.attach();
  store_added(j.jar, "mv_session=v1; domain=127.0.0.1; path=/");
  delete_panel_cookie(j.jar, "mv_session", 8123);
  ASSERT_EQ(j.sent.size(), 1u);
  EXPECT_EQ(j.sent[0], json({{"op", "cookie_delete"},
                             {"cookie", "mv_session=v1; domain=127.0.0.1; path=/"},
                             {"origin", "http://127.0.0.1:8123/"}}));
}

}  // namespace
