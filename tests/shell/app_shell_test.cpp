// The shell's decisions (shell/common/app_shell.hpp) driven through a desktop
// without any GUI (fake_desktop.hpp) and a stand-in window process
// (fake_window.cpp) that speaks the window protocol: the tray's menu, the
// window process's life, the release of a hidden window and the view it comes
// back at, the page's calls and their answers, the cookie list, the panel's
// fallback, the no-tray notice, the close button, a later launch, the restart
// after an update, a window that dies or hangs, and the quit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands/core_commands.hpp"
#include "core/runtime/message_line.hpp"
#include "fake_desktop.hpp"
#include "shell/common/app_shell.hpp"
#include "shell/common/shell_url.hpp"
#include "../unit/test_support.hpp"

using namespace mv;
using namespace mv::shell;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr std::uint16_t kPanelPort = 8123;

class ShellDecisions : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FakeDesktop desktop;
  shell::Desktop seam = desktop.seam();
  WorkerPool pool{2};
  AppState state;
  AppShell shell;

  void SetUp() override {
    state.services = make_supervisor(pool.executor());
    state.app_url.set(std::string(kAppUrl));
    state.config.with([](AppConfig& c) { c.dashboard_port = kPanelPort; });
    shell.desktop = &seam;
    shell.pool = &pool;
    shell.state = &state;
    shell.router = std::make_unique<CommandRouter>(make_router(pool.executor()));
    attach_all_commands(*shell.router);
    shell.env = std::make_unique<CommandEnv>(CommandEnv{state, shell.updates, shell.port});
    connect_port(shell);
    prepare_shell(shell, seam, dir.path, MV_FAKE_WINDOW);
    ASSERT_TRUE(build_tray(shell));
  }
  void TearDown() override {
    teardown(shell, 1s);
    pool.stop();
  }

  // Every message the window processes of this test were sent, in order.
  std::vector<json> received() {
    std::vector<json> out;
    std::ifstream in(dir.path / "received.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line, nullptr, false));
    return out;
  }
  std::vector<json> received_op(const std::string& op) {
    std::vector<json> out;
    for (json& m : received())
      if (m.is_object() && m.value("op", "") == op) out.push_back(m);
    return out;
  }
  // Pumps the UI thread until the windows were sent `count` messages of `op`.
  bool wait_for_op(const std::string& op, std::size_t count = 1) {
    return desktop.pump_until([&] { return received_op(op).size() >= count; });
  }
  // Pumps until the window is `visible`, then lets what the window process said
  // on the way (its address, its state) arrive.
  // Asked from a worker, as the installer's task does: `restart` when the app
  // starts the installed version itself, `quit` when the installer does.
  void update_ends_the_app(bool installer_starts_it) {
    show_main_window(shell);
    ASSERT_TRUE(wait_visible(true));
    std::thread([this, installer_starts_it] { installer_starts_it ? shell.port.quit() : shell.port.restart(); }).join();
    ASSERT_TRUE(desktop.pump_until([&] { return desktop.quits > 0; }));
    EXPECT_EQ(shell.restart_requested, !installer_starts_it);
    EXPECT_TRUE(desktop.tray_hidden);
    EXPECT_TRUE(shell.window.ending) << "the window is told to end and keep its cookies";
  }

  bool wait_visible(bool visible) {
    if (!desktop.pump_until([&] { return shell.window.link && shell.window.visible == visible; })) return false;
    desktop.pump_for(200ms);
    return shell.window.link && shell.window.visible == visible;
  }
  bool wait_no_window() {
    return desktop.pump_until([&] { return !shell.window.link; });
  }
  // What the window process says, as it says it.
  void from_window(json m) { on_window_message(shell, shell.window.link, m); }
  test::FakeDesktop::Timer* timer_of(const UiTimer& t) { return static_cast<test::FakeDesktop::Timer*>(t.owner.get()); }
  void with_store() {
    state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
  }
};

TEST_F(ShellDecisions, TheTrayHasExactlyThePartsThreeItemsInOrder) {
  ASSERT_TRUE(desktop.tray_shown);
  ASSERT_EQ(desktop.menu.size(), 3u);
  EXPECT_EQ(desktop.menu[0].id, "dash");
  EXPECT_EQ(desktop.menu[0].text, "Abrir el panel");
  EXPECT_EQ(desktop.menu[1].id, "open");
  EXPECT_EQ(desktop.menu[1].text, "Configuración y cámaras");
  EXPECT_EQ(desktop.menu[2].id, "quit");
  EXPECT_EQ(desktop.menu[2].text, "Salir (deja de contar)");
}

TEST_F(ShellDecisions, AClickOnTheIconWithoutAStoreShowsTheSetupScreen) {
  EXPECT_FALSE(window_exists(shell));
  desktop.handlers.activated();
  ASSERT_TRUE(wait_for_op("show"));
  const auto all = received();
  ASSERT_GE(all.size(), 2u);
  // Created hidden at the client pages, then shown.
  EXPECT_EQ(all[0], json({{"op", "open"}, {"url", "mv://app/"}}));
  EXPECT_EQ(all[1], json({{"op", "show"}}));
  ASSERT_TRUE(wait_visible(true));
  // The window process was allowed to come to the front before it was told to.
  ASSERT_EQ(desktop.raised.size(), 1u);
  EXPECT_EQ(desktop.raised[0], message_child_pid(*shell.window.link));
}

TEST_F(ShellDecisions, ConfigurationAndCamerasReloadsOnlyWhenAnotherSiteIsShown) {
  desktop.handlers.item("open");
  ASSERT_TRUE(wait_for_op("show"));
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "url"}, {"url", "mv://app/index.html#camaras"}});
  desktop.handlers.item("open");
  ASSERT_TRUE(wait_for_op("show", 2));
  EXPECT_EQ(received_op("open").size(), 1u) << "the client pages already shown keep their state";
  from_window({{"ev", "url"}, {"url", "http://127.0.0.1:8123/panel/"}});
  desktop.handlers.item("open");
  ASSERT_TRUE(wait_for_op("show", 3));
  const auto opens = received_op("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1]["url"], "mv://app/");
}

TEST_F(ShellDecisions, TheCloseButtonHidesAndAHiddenWindowIsReleasedThenComesBackAtItsView) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "url"}, {"url", "http://127.0.0.1:8123/panel/camaras"}});
  from_window({{"ev", "close"}});
  ASSERT_TRUE(wait_for_op("hide"));
  EXPECT_FALSE(shell.window.visible);
  auto* release = timer_of(shell.release_timer);
  ASSERT_TRUE(release->running);
  EXPECT_EQ(release->interval, std::chrono::milliseconds(window_release_delay()));
  release->elapse();
  // Asked to end (its input closes): it ends by itself, with code 0.
  ASSERT_TRUE(wait_no_window());
  EXPECT_EQ(shell.resume_url, "http://127.0.0.1:8123/panel/camaras");
  // Nothing comes back by itself: it was hidden.
  desktop.pump_for(300ms);
  EXPECT_FALSE(window_exists(shell));
  show_main_window(shell);
  ASSERT_TRUE(wait_for_op("show", 2));
  const auto opens = received_op("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1]["url"], "http://127.0.0.1:8123/panel/camaras");
  // A window that comes back at the panel carries the panel's title.
  EXPECT_EQ(received_op("title").back()["text"], "MV Cuentra");
}

TEST_F(ShellDecisions, AVisibleWindowIsNeverReleased) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  release_window(shell);
  desktop.pump_for(200ms);
  EXPECT_TRUE(window_exists(shell));
}

TEST_F(ShellDecisions, WithoutATrayTheCloseButtonMinimisesAndThePageSaysWhy) {
  desktop.tray_available = false;
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "loaded"}, {"url", "mv://app/"}});
  from_window({{"ev", "loaded"}, {"url", "mv://app/"}});
  ASSERT_TRUE(wait_for_op("run_js"));
  desktop.pump_for(100ms);
  const auto scripts = received_op("run_js");
  ASSERT_EQ(scripts.size(), 1u) << "the notice is shown once";
  EXPECT_NE(scripts[0]["script"].get<std::string>().find("no tiene bandeja del sistema"), std::string::npos);
  from_window({{"ev", "close"}});
  ASSERT_TRUE(wait_for_op("minimize"));
  EXPECT_TRUE(received_op("hide").empty());
  EXPECT_FALSE(timer_of(shell.release_timer)->running);
}

TEST_F(ShellDecisions, PageCallsReachTheRouterAndTheirAnswersGoBackToTheWindowThatAsked) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "invoke"}, {"id", 7}, {"name", "no_such_command"}, {"args", "{}"}});
  ASSERT_TRUE(wait_for_op("reply"));
  auto reply = received_op("reply")[0];
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(reply["ok"], false);
  // A command that asks the shell for a window operation: go_config shows the client UI.
  from_window({{"ev", "invoke"}, {"id", 8}, {"name", "go_config"}, {"args", "{}"}});
  ASSERT_TRUE(wait_for_op("reply", 2));
  reply = received_op("reply")[1];
  EXPECT_EQ(reply["id"], 8);
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  ASSERT_TRUE(wait_for_op("show", 2));
  // Arguments that are not a JSON text are refused, never run.
  from_window({{"ev", "invoke"}, {"id", 9}, {"name", "go_config"}, {"args", json::object()}});
  ASSERT_TRUE(wait_for_op("reply", 3));
  EXPECT_EQ(received_op("reply")[2]["ok"], false);
}

// The window drops any line longer than the link takes: an answer that large
// goes back as a refusal of the same call, and the page is never left waiting.
TEST_F(ShellDecisions, AnAnswerTooLargeForTheLinkBecomesARefusalOfTheSameCall) {
  attach(*shell.router, "test_cameras", SyncHandler([](CommandEnv&, const json&) -> Result<Answer> {
    return Answer(std::string(kMaxMessageLine, 'x'));
  }));
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "invoke"}, {"id", 41}, {"name", "test_cameras"}, {"args", "{}"}});
  from_window({{"ev", "invoke"}, {"id", 42}, {"name", "go_config"}, {"args", "{}"}});
  ASSERT_TRUE(wait_for_op("reply", 2));
  const auto replies = received_op("reply");
  EXPECT_EQ(replies[0]["id"], 41);
  EXPECT_EQ(replies[0]["ok"], false);
  EXPECT_EQ(json::parse(replies[0]["payload"].get<std::string>()), kAnswerTooLarge);
  EXPECT_EQ(replies[1]["id"], 42);
  EXPECT_EQ(replies[1]["ok"], true) << "the link goes on after it";
}

// Neither end drops a line it cannot read without a word: the window is told
// why, a page's call among them is refused, and an error is never answered.
TEST_F(ShellDecisions, AReportThatDoesNotDecodeIsAnsweredWithAnErrorAndAnErrorNeverIs) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "fly"}});
  ASSERT_TRUE(wait_for_op("error"));
  EXPECT_EQ(received_op("error")[0]["detail"], "aviso desconocido: «fly»");
  from_window({{"ev", "invoke"}, {"id", 12}, {"args", "{}"}});
  ASSERT_TRUE(wait_for_op("reply"));
  EXPECT_EQ(received_op("reply")[0]["id"], 12);
  EXPECT_EQ(received_op("reply")[0]["ok"], false);
  ASSERT_TRUE(wait_for_op("error", 2));
  EXPECT_EQ(received_op("error")[1]["detail"], "a «invoke» le falta «name»");
  // The stand-in answers an order it cannot read; the app only logs that answer.
  send_message(shell.window.link, {{"op", "fly"}});
  from_window({{"ev", "error"}, {"detail", "orden desconocida: «fly»"}});
  from_window({{"ev", "error"}});
  desktop.pump_for(300ms);
  EXPECT_EQ(received_op("error").size(), 2u);
  EXPECT_TRUE(shell.window.link && !shell.window.ending) << "the window goes on";
}

TEST_F(ShellDecisions, ReportsOfAnEndingWindowNoLongerCount) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  auto old = shell.window.link;
  quit_application(shell);
  on_window_message(shell, old, {{"ev", "close"}});
  on_window_message(shell, old, {{"ev", "invoke"}, {"id", 1}, {"name", "go_config"}, {"args", "{}"}});
  desktop.pump_for(300ms);
  EXPECT_TRUE(received_op("hide").empty());
  EXPECT_TRUE(received_op("reply").empty());
}

TEST_F(ShellDecisions, ThePanelIsShownOnceItHasLoadedWithTheWayBackButNotOnItsSignInPage) {
  ASSERT_TRUE(show_panel(shell));
  // Not shown before the panel is drawn.
  EXPECT_TRUE(state.show_on_panel_load.get());
  EXPECT_FALSE(shell.window.visible);
  ASSERT_TRUE(wait_for_op("open"));
  EXPECT_EQ(received_op("open")[0]["url"], "http://127.0.0.1:8123/panel/");
  // The fake reports the load of what it opened: shown then, with the button.
  ASSERT_TRUE(wait_for_op("show"));
  EXPECT_FALSE(state.show_on_panel_load.get());
  ASSERT_TRUE(wait_for_op("run_js"));
  const auto button = received_op("run_js")[0];
  EXPECT_EQ(button["world"], "main");
  EXPECT_NE(button["script"].get<std::string>().find("\"mv://app/\""), std::string::npos);
  EXPECT_EQ(received_op("title")[0]["text"], "MV Cuentra");
  from_window({{"ev", "loaded"}, {"url", "http://127.0.0.1:8123/login?next=/panel/"}});
  desktop.pump_for(200ms);
  EXPECT_EQ(received_op("run_js").size(), 1u) << "the sign-in page gets no button";
  // The 8-second fallback finds the flag taken.
  desktop.run_delayed(8000ms);
  EXPECT_EQ(received_op("show").size(), 1u);
}

TEST_F(ShellDecisions, APanelThatNeverLoadsIsShownAfterEightSeconds) {
  ASSERT_TRUE(show_panel(shell));
  // The window reports the load of the panel page by itself: take it away first.
  state.show_on_panel_load.set(true);
  desktop.run_delayed(7999ms);
  ASSERT_EQ(desktop.delayed.size(), 1u);
  EXPECT_EQ(desktop.delayed[0].first, 8000ms);
  desktop.run_delayed(8000ms);
  EXPECT_FALSE(state.show_on_panel_load.get());
  EXPECT_TRUE(shell.window.visible);
}

TEST_F(ShellDecisions, APanelOpenedWhileOnScreenIsBroughtToTheFrontAtOnce) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  ASSERT_TRUE(show_panel(shell));
  EXPECT_FALSE(state.show_on_panel_load.get());
  ASSERT_TRUE(wait_for_op("show", 2));
  EXPECT_EQ(received_op("open").back()["url"], "http://127.0.0.1:8123/panel/");
}

TEST_F(ShellDecisions, ALaterLaunchOpensTheDefaultView) {
  later_launch(shell);
  ASSERT_TRUE(wait_for_op("show"));
  EXPECT_EQ(received_op("open")[0]["url"], "mv://app/");
}

TEST_F(ShellDecisions, TheFirstLoadedPageFillsAMissingClientAddressOnly) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  state.app_url.set(std::nullopt);
  from_window({{"ev", "loaded"}, {"url", "about:blank"}});
  EXPECT_FALSE(state.app_url.get());
  from_window({{"ev", "loaded"}, {"url", "mv://app/index.html?x=1#y"}});
  EXPECT_EQ(state.app_url.get(), std::optional<std::string>("mv://app/"));
  from_window({{"ev", "loaded"}, {"url", "https://elsewhere.example/a"}});
  EXPECT_EQ(state.app_url.get(), std::optional<std::string>("mv://app/"));
}

TEST_F(ShellDecisions, AnUpdateRestartQuitsWithTheRestartAskedFor) { update_ends_the_app(false); }

TEST_F(ShellDecisions, AnInstallerThatStartsTheNewVersionGetsAQuitWithoutRestart) { update_ends_the_app(true); }

TEST_F(ShellDecisions, QuitEndsTheWindowAndNothingComesBackOnTheWayOut) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  desktop.handlers.item("quit");
  EXPECT_EQ(desktop.quits, 1);
  EXPECT_TRUE(desktop.tray_hidden);
  show_main_window(shell);  // a late request
  EXPECT_FALSE(window_exists(shell));
  auto link = shell.window.link;
  teardown(shell, 1s);
  EXPECT_TRUE(message_child_ended(*link)) << "its input closed, it ended";
  EXPECT_TRUE(desktop.tray_released);
  EXPECT_EQ(received_op("show").size(), 1u);
}

TEST_F(ShellDecisions, AWindowThatDiesAsItStartsComesBackOnlyWhenAskedAtTheSameView) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "url"}, {"url", "mv://app/#camaras"}});
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(wait_no_window());
  desktop.pump_for(200ms);
  EXPECT_FALSE(window_exists(shell)) << "one that died young is not started over by itself";
  EXPECT_FALSE(timer_of(shell.restart_timer)->running);
  show_main_window(shell);
  ASSERT_TRUE(wait_for_op("show", 2));
  EXPECT_EQ(received_op("open").back()["url"], "mv://app/#camaras");
}

TEST_F(ShellDecisions, AWindowOnScreenThatDiesAfterItsStartComesBackAtOnceThenAfterPauses) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  shell.watch.started -= 10s;  // as if it had run for ten seconds
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(desktop.pump_until([&] { return received_op("open").size() == 2; }));
  ASSERT_TRUE(wait_visible(true));
  // Again: now after a pause, by the restart timer.
  shell.watch.started -= 10s;
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(wait_no_window());
  auto* restart = timer_of(shell.restart_timer);
  ASSERT_TRUE(restart->running);
  EXPECT_EQ(restart->interval, 5000ms);
  restart->elapse();
  ASSERT_TRUE(wait_for_op("open", 3));
  ASSERT_TRUE(wait_visible(true));
}

TEST_F(ShellDecisions, AWindowThatDiesAtStartTwiceOnWaylandComesBackOnX11AndStaysThere) {
  unsetenv("QT_QPA_PLATFORM");  // the fake window reports what it was given
  shell.display = DisplayFacts{true, true};
  auto platforms = [&] {
    std::vector<std::string> out;
    std::ifstream in(dir.path / "platforms.txt");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  shell.watch.started -= 10s;  // it lived long enough to be started again, not long enough to be fine
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(desktop.pump_until([&] { return received_op("open").size() == 2; }));
  ASSERT_TRUE(wait_visible(true));
  EXPECT_FALSE(shell.window_on_x11);
  // The second death at start: the next window runs on X11, at once and on screen.
  shell.watch.started -= 10s;
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(desktop.pump_until([&] { return received_op("open").size() == 3; }));
  ASSERT_TRUE(wait_visible(true));
  EXPECT_TRUE(shell.window_on_x11);
  EXPECT_FALSE(timer_of(shell.restart_timer)->running);
  EXPECT_EQ(platforms(), (std::vector<std::string>{"-", "-", "xcb"}));
  // Every later window too, also one that ends after a healthy life.
  shell.watch.started -= 200s;
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(desktop.pump_until([&] { return received_op("open").size() == 4; }));
  ASSERT_TRUE(wait_visible(true));
  EXPECT_EQ(platforms(), (std::vector<std::string>{"-", "-", "xcb", "xcb"}));
}

TEST_F(ShellDecisions, WithoutAnX11DisplayAWindowDyingAtStartStaysOnWaylandWithItsPauses) {
  shell.display = DisplayFacts{true, false};
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  shell.watch.started -= 10s;
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(desktop.pump_until([&] { return received_op("open").size() == 2; }));
  ASSERT_TRUE(wait_visible(true));
  shell.watch.started -= 10s;
  send_message(shell.window.link, {{"op", "title"}, {"text", "crash"}});
  ASSERT_TRUE(wait_no_window());
  EXPECT_FALSE(shell.window_on_x11);
  EXPECT_TRUE(timer_of(shell.restart_timer)->running);  // the usual pause, on Wayland still
}

TEST_F(ShellDecisions, AWindowThatStopsAnsweringIsReplaced) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  auto* watch = timer_of(shell.watch_timer);
  ASSERT_TRUE(watch->running);
  EXPECT_EQ(watch->interval, kPingInterval);
  watch->elapse();
  ASSERT_TRUE(desktop.pump_until([&] { return shell.watch.answered; })) << "a live window answers the ping";
  std::ofstream(dir.path / "mute").put('x');
  const auto first = shell.window.link;
  shell.watch.started -= 10s;  // it had run a while: comes back at once
  watch->elapse();             // a ping it will not answer
  shell.watch.asked -= 9s;
  watch->elapse();  // too late now: killed and, having been on screen, started again
  ASSERT_TRUE(desktop.pump_until([&] { return shell.window.link && shell.window.link != first; }));
  EXPECT_TRUE(message_child_ended(*first));
}

TEST_F(ShellDecisions, AWindowWithoutItsRuntimeIsKeptAndTheTrayGoesOn) {
  show_main_window(shell);
  ASSERT_TRUE(wait_visible(true));
  from_window({{"ev", "runtime_missing"}, {"detail", "no WebView2"}});
  EXPECT_TRUE(shell.window.runtime_missing);
  EXPECT_TRUE(window_exists(shell));
  EXPECT_TRUE(desktop.tray_in_use());
}

TEST_F(ShellDecisions, CookiesChangedWithoutAWindowReachTheNextOne) {
  const std::string cookie = "mv_session=abc; Domain=127.0.0.1; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax";
  shell.port.set_cookie(cookie, kPanelPort);
  auto listed = shell.port.panel_cookies(kPanelPort);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], std::make_pair(std::string("mv_session"), std::string("abc")));
  show_main_window(shell);
  ASSERT_TRUE(wait_for_op("cookie_set"));
  const auto set = received_op("cookie_set")[0];
  EXPECT_EQ(set["origin"], "http://127.0.0.1/");
  EXPECT_EQ(set["cookie"].get<std::string>().rfind("mv_session=abc; HttpOnly; SameSite=Lax; expires=", 0), 0u);
  // The store names it; deleted while a window is there: the store is told at once.
  from_window({{"ev", "cookie_added"}, {"cookie", "mv_session=abc; HttpOnly; domain=127.0.0.1; path=/"}});
  shell.port.delete_cookie("mv_session", kPanelPort);
  ASSERT_TRUE(wait_for_op("cookie_delete"));
  EXPECT_EQ(received_op("cookie_delete")[0]["origin"], "http://127.0.0.1:8123/");
  EXPECT_TRUE(shell.port.panel_cookies(kPanelPort).empty());
}

}  // namespace
