// The Windows window process's parts that need no window: the client pages'
// address, the files served to the web view, the cookie lines exchanged with
// the app, the remembered geometry, the page bridge's messages and the
// runtime's versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_address.hpp"
#include "app_files.hpp"
#include "shell/common/cookie_text.hpp"
#include "shell/common/shell_url.hpp"
#include "page_messages.hpp"
#include "saved_geometry.hpp"
#include "shell/content_policy.hpp"
#include "webview2_runtime.hpp"

namespace fs = std::filesystem;
using namespace mv::shell;
using namespace mv::shell::win;
using nlohmann::json;

// The app and the window name the client pages by one address: the one the
// window serves them at, so the panel's way back is a plain link.
TEST(AppAddress, TheAppsAddressIsTheOneTheWindowServes) {
  // The origin carries no trailing slash, while the address the app uses does.
  EXPECT_EQ(std::string(mv::shell::kAppUrl), std::string(kViewOrigin) + "/");
  EXPECT_TRUE(is_app_document(std::string(mv::shell::kAppUrl)));
  // Scheme and host compare without regard to case, and the path, query and fragment do not affect
  // the answer.
  for (const char* own : {"https://app.mv-cuentra.invalid/", "https://app.mv-cuentra.invalid/index.html?x=1#top",
                          "HTTPS://App.MV-Cuentra.invalid/app/main.js"})
    EXPECT_TRUE(mv::shell::is_app_url(own)) << own;
  // Most of these come close to the real address and differ in scheme, port, user info or host. In
  // app.mv-cuentra.invalid.example.com the host merely begins with ours, so a prefix comparison
  // that ignored where the host ends would accept it.
  for (const char* other : {"mv://app/", "http://app.mv-cuentra.invalid/", "https://app.mv-cuentra.invalid:8443/",
                            "https://app.mv-cuentra.invalid.example.com/", "https://x@app.mv-cuentra.invalid/",
                            "http://127.0.0.1:8000/panel/", "about:blank"})
    EXPECT_FALSE(mv::shell::is_app_url(other)) << other;
}

TEST(AppAddress, OnlyTheAppsOwnDocumentsAreTheApp) {
  EXPECT_TRUE(is_app_document("https://app.mv-cuentra.invalid/"));
  EXPECT_TRUE(is_app_document("https://app.mv-cuentra.invalid/index.html?view=home"));
  for (const char* other : {
           "http://127.0.0.1:8000/panel/",
           "http://app.mv-cuentra.invalid/",
           "https://app.mv-cuentra.invalid.example.com/",
           "https://app.mv-cuentra.invalid@example.com/",
           "https://app.mv-cuentra.invalid:8443/",
           "https://app.mv-cuentra.invalid",
           "mv://app/",
           "about:blank",
           "",
       })
    EXPECT_FALSE(is_app_document(other)) << other;
}

// Gives each test a small client folder on disk, plus one file just outside it that no request may
// reach. The process id in the names keeps parallel runs apart, and TearDown removes both so that
// the next test in the same process starts afresh.
class AppFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("mv-ui-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root / "app");
    fs::create_directories(root / "mv" / "fonts");
    write(root / "index.html", "<!doctype html><title>MV</title>");
    write(root / "app" / "main.js", "export const x = 1;");
    // The explicit length keeps the NUL byte: the four bytes are w, NUL, f and 2. Built from the
    // bare literal, the string would end after the w.
    write(root / "mv" / "fonts" / "f.woff2", std::string("w\0f2", 4));
    write(root / ".hidden", "no");
    // The file really exists beside the root, so a path that escaped would find something to serve
    // instead of failing as missing.
    write(root.parent_path() / ("secret-" + std::to_string(GetCurrentProcessId())), "no");
  }
  void TearDown() override {
    fs::remove_all(root);
    fs::remove(root.parent_path() / ("secret-" + std::to_string(GetCurrentProcessId())));
  }
  // Binary mode stops Windows from translating line ends. The temporary stream is closed at the
  // end of the statement, so the content is on disk before a request reads it.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Appends the path to the app's origin exactly as written, so percent escapes and dot segments
  // reach serve_app_file untouched.
  FileReply get(const std::string& path, const char* method = "GET") {
    return serve_app_file(method, "https://app.mv-cuentra.invalid" + path, root);
  }
  fs::path root;
};

TEST_F(AppFiles, ServesTheClientPagesWithTheirPolicy) {
  // The bare slash is answered with index.html.
  const FileReply page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>MV</title>");
  EXPECT_NE(page.headers.find("Content-Type: text/html;charset=utf-8"), std::string::npos);
  EXPECT_NE(page.headers.find(std::string("Content-Security-Policy: ") + mv::shell::kClientContentPolicy),
            std::string::npos);

  // The query must be dropped before the file is looked up, so this reads app/main.js.
  const FileReply script = get("/app/main.js?v=2");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "export const x = 1;");
  EXPECT_NE(script.headers.find("Content-Type: text/javascript"), std::string::npos);
  // The policy goes out with the page and not with the script.
  EXPECT_EQ(script.headers.find("Content-Security-Policy"), std::string::npos);

  const FileReply font = get("/mv/fonts/f.woff2");
  EXPECT_EQ(font.status, 200);
  // All four bytes must arrive, including the NUL, so the body cannot be handled as a C string.
  EXPECT_EQ(font.body.size(), 4u);
  EXPECT_NE(font.headers.find("Content-Type: font/woff2"), std::string::npos);
}

TEST_F(AppFiles, RefusesWhatIsNotAClientFile) {
  struct Case {
    const char* path;
    const char* method;
    int status;
  };
  const std::string secret = "secret-" + std::to_string(GetCurrentProcessId());
  const std::string up = "/../" + secret, up_encoded = "/%2e%2e/" + secret, up_backslash = "/app%5c..%5c..%5c" + secret;
  // A well-formed path with no file behind it gives 404, a path that may not be asked for gives
  // 403, and a wrong method gives 405 even though the file exists. The drive path matters because
  // joining an absolute path to a std::filesystem path replaces the root.
  const Case cases[] = {
      {"/missing.js", "GET", 404},        {"/app/", "GET", 404},  // no index.html there
      {up.c_str(), "GET", 403},           {up_encoded.c_str(), "GET", 403},
      {up_backslash.c_str(), "GET", 403}, {"/C:/Windows/win.ini", "GET", 403},
      {"/.hidden", "GET", 403},           {"/%zz", "GET", 403},
      {"/index.html", "POST", 405},
  };
  for (const Case& c : cases) {
    const FileReply r = get(c.path, c.method);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_TRUE(r.body.empty()) << c.path;
  }
  // The path names a file that exists, so the refusal comes from the foreign origin alone.
  EXPECT_EQ(serve_app_file("GET", "http://127.0.0.1:8000/index.html", root).status, 403);
}

// Parses a full line, then formats it back. The second argument of parse_set_cookie is the current
// time in seconds since 1970, which matters for Max-Age; an absolute date does not depend on it.
TEST(CookieText, ReadsAndWritesTheLinesTheAppExchanges) {
  // As Qt's store writes them on Linux, and as the app hands them on.
  const auto c = parse_set_cookie(
      "mv_session=abc.123; secure; HttpOnly; SameSite=Lax; expires=Fri, 01-Jan-2027 00:00:00 GMT; "
      "domain=127.0.0.1; path=/",
      0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "mv_session");
  EXPECT_EQ(c->value, "abc.123");
  EXPECT_EQ(c->domain, "127.0.0.1");
  EXPECT_EQ(c->path, "/");
  EXPECT_TRUE(c->secure);
  EXPECT_TRUE(c->http_only);
  EXPECT_EQ(c->same_site, "Lax");
  ASSERT_TRUE(c->expires);
  // 1 January 2027 is 20819 days after the epoch: 57 * 365 plus 14 leap days, times 86400 seconds.
  EXPECT_EQ(*c->expires, 1798761600);
  // The text must come back identical, including the order of the attributes and the dashes in the
  // date.
  EXPECT_EQ(format_set_cookie(*c),
            "mv_session=abc.123; secure; HttpOnly; SameSite=Lax; expires=Fri, 01-Jan-2027 00:00:00 GMT; "
            "domain=127.0.0.1; path=/");

  // Without an expiry date the field stays empty instead of becoming 0, which would be a real date
  // in 1970. Formatting writes the path as / but adds no domain.
  const auto session = parse_set_cookie("a=b", 0);
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->expires);
  EXPECT_TRUE(session->domain.empty());
  EXPECT_EQ(format_set_cookie(*session), "a=b; path=/");
  // The key ignores the value, and a missing path counts as /. A different path makes a different
  // cookie.
  EXPECT_EQ(cookie_key(*session), cookie_key(*parse_set_cookie("a=other; path=/", 0)));
  EXPECT_NE(cookie_key(*session), cookie_key(*parse_set_cookie("a=b; path=/panel", 0)));

  // 1000 + 60 = 1060, although Expires is far later and comes last in the line.
  const auto aged = parse_set_cookie("t=1; Max-Age=60; Expires=Fri, 01 Jan 2027 00:00:00 GMT", 1000);
  ASSERT_TRUE(aged && aged->expires);
  EXPECT_EQ(*aged->expires, 1060);  // Max-Age wins

  // A line needs a name and an equals sign before any attribute, and the name may not be empty.
  for (const char* bad : {"", "novalue", "=x", "; path=/"}) EXPECT_FALSE(parse_set_cookie(bad, 0)) << bad;
}

// Three spellings of one moment must give the same number, with the two-digit year 15 read as
// 2015. The epoch itself is a valid 0, distinct from the empty result for text that is no date.
// Hosts lose user info and port and become lower case; an IPv6 host keeps its brackets, and the
// colons inside them do not start a port.
TEST(CookieText, DatesAndHosts) {
  EXPECT_EQ(parse_http_date("Wed, 21 Oct 2015 07:28:00 GMT"), 1445412480);
  EXPECT_EQ(parse_http_date("Wed, 21-Oct-2015 07:28:00 GMT"), 1445412480);
  EXPECT_EQ(parse_http_date("Wednesday, 21-Oct-15 07:28:00 GMT"), 1445412480);
  EXPECT_EQ(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_FALSE(parse_http_date("mañana"));
  EXPECT_EQ(host_of("http://127.0.0.1:8000/panel/"), "127.0.0.1");
  EXPECT_EQ(host_of("https://User@Example.COM/x"), "example.com");
  EXPECT_EQ(host_of("http://[::1]:8000/"), "[::1]");
  EXPECT_EQ(host_of("nothing"), "");
}

// Compares the exact text, so indentation, key order and the absence of a final newline all count.
// The arguments run width, height, x, y, maximized. A negative x must survive, as it is normal on
// a monitor to the left of the main one.
TEST(SavedGeometry, SameFileAsTheLinuxWindow) {
  EXPECT_EQ(format_saved_geometry(1040, 720, 40, 30, false),
            "{\n  \"main\": {\n    \"height\": 720,\n    \"maximized\": false,\n    \"width\": 1040,\n"
            "    \"x\": 40,\n    \"y\": 30\n  }\n}");
  const SavedGeometry g = parse_saved_geometry(format_saved_geometry(800, 600, -1200, 10, true));
  EXPECT_EQ(g.width, 800);
  EXPECT_EQ(g.height, 600);
  EXPECT_EQ(g.x, -1200);
  EXPECT_EQ(g.y, 10);
  EXPECT_TRUE(g.maximized);
}

// Size and position stand or fall separately, each needing both of its numbers. A width of 0
// spoils the size but keeps x = 1 and y = 2, and an x without a y gives no position. Numbers in
// quotes do not count, and maximized is true only for a JSON true.
TEST(SavedGeometry, KeepsOnlyWhatMakesSense) {
  struct Case {
    const char* text;
    bool size, position, maximized;
  };
  const Case cases[] = {
      {"", false, false, false},
      {"not json", false, false, false},
      {R"({"main": 3})", false, false, false},
      {R"({"main": {"width": 800}})", false, false, false},
      {R"({"main": {"width": 0, "height": 600, "x": 1, "y": 2}})", false, true, false},
      {R"({"main": {"width": "800", "height": 600}})", false, false, false},
      {R"({"main": {"width": 800, "height": 600, "x": 5}})", true, false, false},
      {R"({"main": {"width": 800, "height": 600, "maximized": "yes"}})", true, false, false},
      {R"({"main": {"x": 5, "y": 6, "maximized": true}})", false, true, true},
  };
  for (const Case& c : cases) {
    const SavedGeometry g = parse_saved_geometry(c.text);
    EXPECT_EQ(g.width.has_value() && g.height.has_value(), c.size) << c.text;
    EXPECT_EQ(g.x.has_value() && g.y.has_value(), c.position) << c.text;
    EXPECT_EQ(g.maximized, c.maximized) << c.text;
  }
}

// The arguments travel as a string that itself holds JSON, so "{}" is accepted below while a bare
// {} is refused.
TEST(PageMessages, CallsInAnswersAndEventsOut) {
  const auto call = parse_page_call(R"({"t":"invoke","doc":"d1","id":7,"name":"overview","args":"{}"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->doc, "d1");
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->name, "overview");
  EXPECT_EQ(call->args, "{}");
  // The first four each break one thing in an otherwise valid call: the type, a missing doc, an id
  // given as text, and args given as an object. The last two are JSON that is no object and text
  // that is no JSON.
  for (const char* bad : {
           R"({"t":"reply","doc":"d1","id":7,"name":"x","args":"{}"})",
           R"({"t":"invoke","id":7,"name":"x","args":"{}"})",
           R"({"t":"invoke","doc":"d1","id":"7","name":"x","args":"{}"})",
           R"({"t":"invoke","doc":"d1","id":7,"name":"x","args":{}})",
           R"("invoke")",
           "nonsense",
       })
    EXPECT_FALSE(parse_page_call(bad)) << bad;

  // Parsing before comparing makes key order and spacing irrelevant. The payload stays a string
  // with its inner quotes, and the reply repeats the doc and id of the call it answers.
  const json reply = json::parse(page_reply("d1", 7, false, "\"No hay cámaras\""));
  EXPECT_EQ(reply, (json{{"t", "reply"}, {"doc", "d1"}, {"id", 7}, {"ok", false}, {"payload", "\"No hay cámaras\""}}));
  const json event = json::parse(page_event("update-available", R"({"version":"0.2.0"})"));
  EXPECT_EQ(event, (json{{"t", "event"}, {"name", "update-available"}, {"payload", R"({"version":"0.2.0"})"}}));
}

TEST(RuntimeVersion, InstalledAndNewEnough) {
  EXPECT_EQ(parse_runtime_version(L"120.0.2210.91"), (std::array<std::uint32_t, 4>{120, 0, 2210, 91}));
  // Exactly four numbers are required: empty parts, a trailing dot and a leading space all refuse
  // the text. A failure prints only the length of the text.
  for (const wchar_t* bad : {L"", L"1.2.3", L"1.2.3.4.5", L"a.b.c.d", L"1..2.3", L"1.2.3.", L" 1.2.3.4"})
    EXPECT_FALSE(parse_runtime_version(bad)) << static_cast<int>(std::wstring(bad).size());
  EXPECT_TRUE(runtime_version_usable(L"86.0.616.0"));
  EXPECT_TRUE(runtime_version_usable(L"131.0.2903.70"));
  EXPECT_FALSE(runtime_version_usable(L"0.0.0.0"));
  EXPECT_FALSE(runtime_version_usable(L"86.0.615.99"));
  EXPECT_FALSE(runtime_version_usable(L"garbage"));
}
