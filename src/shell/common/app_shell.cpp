#include "app_shell.hpp"
#include "counting_watch.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/path_text.hpp"
#include "base/log_line.hpp"
#include "base/overloaded.hpp"
#include "core/runtime/message_line.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"
#include "shell/scripts/back_button.hpp"
#include "shell/scripts/no_tray_notice.hpp"
#include "shell_url.hpp"
#include "window_link.hpp"

namespace mv::shell {

using nlohmann::json;

namespace {

constexpr std::chrono::milliseconds kPanelShowFallback{8000};
// Said to the page instead of an answer to a call that reached us unreadable.
constexpr const char* kCallUnreadable = "MV Cuentra no pudo leer este pedido. Probá de nuevo.";
// A window hidden this long gives its page and the web engine's processes back.
constexpr std::chrono::seconds kDefaultReleaseDelay{600};
// How long an ending window may take to keep its place and cookies before it is killed.
constexpr std::chrono::seconds kWindowEndGrace{5};
// The same on quit, which must be over in two seconds whatever the window does.
constexpr std::chrono::milliseconds kQuitWindowGrace{1200};
// A kill is carried out on the worker pool: seen ended a moment after it is due.
constexpr std::chrono::milliseconds kKillSeen{300};

std::uint16_t dashboard_port(AppShell& shell) {
  return shell.state ? shell.state->config.with([](const AppConfig& c) { return c.dashboard_port; })
                     : std::uint16_t{8000};
}

bool tray_in_use(const AppShell& shell) { return shell.desktop->tray_in_use(); }

// A timer that is gone (after the teardown) does nothing.
void start_timer(UiTimer& t, std::chrono::milliseconds interval) {
  if (t.start) t.start(interval);
}
void stop_timer(UiTimer& t) {
  if (t.stop) t.stop();
}

void raise_window(AppShell& shell, const MessageChild& link) {
  if (shell.desktop->before_window_show) shell.desktop->before_window_show(message_child_pid(link));
}

// Where a window that goes away comes back: its view, if that was the client or the panel.
void remember_view(AppShell& shell) {
  const std::string& u = shell.window.url;
  shell.resume_url = is_app_url(u) || is_panel_page(u, dashboard_port(shell)) ? u : std::string();
}

// An order too long for the window to read is not sent: it would drop it.
void send_order(const std::shared_ptr<MessageChild>& link, const wire::Order& order) {
  if (auto line = line_of(order)) send_line(link, std::move(*line));
  else log_line(kLogApp, std::string("una orden «") + wire::type_of(order) + "» no cabe en la línea de la ventana");
}

// To the window as it is now: a running one at once, one that is on its way
// once it has started. With no window there is nobody to tell.
void send_to_window(AppShell& shell, wire::Order order) {
  WindowSlot& w = shell.window;
  if (w.link && !w.ending) send_order(w.link, order);
  else if (w.wanted) w.waiting.push_back(std::move(order));
}

void open_in_window(AppShell& shell, const std::string& url) {
  send_to_window(shell, wire::Open{url});
  shell.window.url = url;
}

// Asks the window process to end; killed if it is still there after `grace`.
// Repeating it with a shorter grace brings the kill forward.
void end_window(AppShell& shell, std::chrono::milliseconds grace) {
  WindowSlot& w = shell.window;
  if (!w.link) return;
  if (!w.ending) {
    w.ending = true;
    forget_store(shell.cookies);
  }
  end_message_child(w.link, grace);
}

void replace_all(std::string& text, std::string_view what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

void on_page_loaded(AppShell& shell, const std::string& u) {
  if (!shell.state) return;
  const bool panel_page = is_panel_page(u, dashboard_port(shell));
  if (!shell.told_no_tray && !tray_in_use(shell) && (panel_page || is_app_url(u))) {
    shell.told_no_tray = true;
    send_to_window(shell, wire::RunJs{std::string(scripts::kNoTrayNotice), wire::World::app});
  }
  const Url parsed = parse_url(u);
  if (panel_page) {
    if (shell.state->show_on_panel_load.exchange(false)) show_main_window(shell);
    if (parsed.path.starts_with("/login")) return;
    auto app_url = shell.state->app_url.get();
    if (!app_url) return;
    std::string script(scripts::kBackButton);
    replace_all(script, "__APP__", json(*app_url).dump());
    send_to_window(shell, wire::RunJs{std::move(script), wire::World::main});
    return;
  }
  if (parsed.scheme == "about") return;
  const std::string root = root_of(u);
  shell.state->app_url.with([&](std::optional<std::string>& v) {
    if (!v) v = root;
  });
}

void on_close_request(AppShell& shell) {
  // Hidden with no tray icon, the window could only come back by a second launch.
  if (!tray_in_use(shell)) {
    send_to_window(shell, wire::Minimize{});
    return;
  }
  send_to_window(shell, wire::Hide{});
  shell.window.visible = false;
  start_timer(shell.release_timer, shell.release_delay);
}

// A call from the page: answered to the window that asked, if it is still there.
void run_command(AppShell& shell, const std::shared_ptr<MessageChild>& link, const wire::Invoke& call) {
  const std::int64_t id = call.id;
  answer_page_call(*shell.router, *shell.env, {{"name", call.name}, {"args", call.args}},
                   [link, id](bool ok, const std::string& payload) {
                     // The window drops a line longer than the link takes: the page would
                     // wait for ever. Such an answer becomes a refusal of the same call.
                     auto line = line_of(wire::Reply{id, ok, payload});
                     if (!line) line = line_of(wire::Reply{id, false, json(kAnswerTooLarge).dump()});
                     send_line(link, std::move(*line));
                   });
}

// A line from the window that was none of its reports: said back to it, and a
// page's call among them refused, so the page does not wait for ever.
void on_unreadable_report(const std::shared_ptr<MessageChild>& link, const wire::Failure& failure) {
  log_line(kLogApp, "aviso ilegible de la ventana: " + failure.detail);
  if (!link) return;
  if (auto error = answer_to(failure)) send_order(link, *error);
  if (failure.call) send_order(link, wire::Reply{*failure.call, false, json(kCallUnreadable).dump()});
}

void start_window(AppShell& shell);

// A window that gives no sign of life (stopped, or stuck in a loop) cannot be
// shown or hidden any more: it is killed, and comes back if it was on screen.
void on_watch_tick(AppShell& shell) {
  WindowSlot& w = shell.window;
  if (!w.link || w.ending) return;
  const WatchStep step = watch_tick(shell.watch, std::chrono::steady_clock::now());
  if (step.ping != 0) send_order(w.link, wire::Ping{step.ping});
  if (!step.hung) return;
  log_line(kLogApp, "la ventana no responde; se cierra y se abre otra");
  remember_view(shell);
  w.hung = true;
  end_window(shell, std::chrono::milliseconds(0));
}

void start_window(AppShell& shell) {
  WindowSlot& w = shell.window;
  platform::SpawnOptions options;
  options.program = path_to_utf8(shell.window_program);
  options.args = {"--data", path_to_utf8(shell.data_folder)};
  if (shell.window_on_x11) options.env = {{"QT_QPA_PLATFORM", "xcb"}};
  AppShell* s = &shell;
  Desktop* desktop = shell.desktop;
  // Which window a report comes from: set below, before any report can reach the UI thread.
  auto self = std::make_shared<std::weak_ptr<MessageChild>>();
  MessageChildHooks hooks;
  // Decoded here, on the link's strand: the UI thread gets each report ready to use.
  auto hand_over = [s, desktop, self](wire::Decoded<wire::Report> report) {
    desktop->post([s, self, report = std::move(report)] {
      try {
        on_window_report(*s, self->lock(), report);
      } catch (const json::exception& e) {  // text that is no UTF-8, on its way into a script
        log_line(kLogApp, std::string("aviso de la ventana con datos inválidos: ") + e.what());
      }
    });
  };
  hooks.on_message = [hand_over](json m) { hand_over(wire::decode_report(m)); };
  hooks.on_unreadable = [hand_over](std::string what) { hand_over({std::nullopt, unreadable(std::move(what))}); };
  hooks.on_ended = [s, desktop, self](std::string why) {
    desktop->post([s, self, why = std::move(why)] { on_window_ended(*s, self->lock(), why); });
  };
  auto link = start_message_child(shell.pool->executor(), options, std::move(hooks));
  std::vector<wire::Order> waiting = std::move(w.waiting);
  w.waiting.clear();
  w.wanted = false;
  if (!link) {
    log_line(kLogApp, std::string("no se pudo abrir la ventana: ") + link.error());
    shell.desktop->tray_warning("No se pudo abrir la ventana: " + link.error());
    return;
  }
  *self = link.value();
  w.link = link.value();
  w.started = std::chrono::steady_clock::now();
  w.ending = w.hung = false;
  w.visible = w.minimized = false;
  w.runtime_missing = false;
  // A window started for the user replaces any that was waiting to come back by itself.
  stop_timer(shell.restart_timer);
  watch_started(shell.watch, w.started);
  start_timer(shell.watch_timer, shell.watch.limits.ping_interval);
  std::shared_ptr<MessageChild> to = w.link;
  track_cookies(shell.cookies, [to](const json& m) { send_message(to, m); });
  send_order(to, wire::Open{w.first_page});
  // A window that comes back at the panel carries the panel's title, as when the panel was opened.
  if (is_panel_page(w.first_page, dashboard_port(shell))) send_order(to, wire::Title{kProductName});
  w.url = w.first_page;
  for (const wire::Order& m : waiting) {
    // Raised by a launch or a click that came while the old window was ending.
    if (std::holds_alternative<wire::Show>(m)) raise_window(shell, *to);
    send_order(to, m);
  }
}

std::string resume_page(const AppShell& shell) {
  return shell.resume_url.empty() ? std::string(kAppUrl) : shell.resume_url;
}

}  // namespace

void on_window_report(AppShell& shell, const std::shared_ptr<MessageChild>& link,
                      const wire::Decoded<wire::Report>& report) {
  if (!report.message) return on_unreadable_report(link, report.failure);
  WindowSlot& w = shell.window;
  // What the store did is true whichever window reports it; anything else
  // only from the window there is now: an ending window's view no longer matters.
  const bool current = link && link == w.link && !w.ending;
  std::visit(Overloaded{
                 [&](const wire::CookieAdded& m) { store_added(shell.cookies, m.cookie); },
                 [&](const wire::CookieRemoved& m) { store_removed(shell.cookies, m.cookie); },
                 [&](const wire::Pong& m) {
                   if (current) watch_answered(shell.watch, m.id);
                 },
                 [&](const wire::Invoke& m) {
                   if (current) run_command(shell, link, m);
                 },
                 [&](const wire::UrlChanged& m) {
                   if (current) w.url = m.url;
                 },
                 [&](const wire::Loaded& m) {
                   if (current) on_page_loaded(shell, m.url);
                 },
                 [&](const wire::State& m) {
                   if (!current) return;
                   w.visible = m.visible;
                   w.minimized = m.minimized;
                 },
                 [&](const wire::Close&) {
                   if (current) on_close_request(shell);
                 },
                 [&](const wire::RuntimeMissing& m) {
                   if (!current) return;
                   // It says so itself, in the window; the services and the tray go on.
                   if (!w.runtime_missing)
                     log_line(kLogApp, "la ventana no puede mostrar páginas en esta PC: " + m.detail);
                   w.runtime_missing = true;
                 },
                 // Never answered: an answer to an error could be one too.
                 [&](const wire::Error& m) { log_line(kLogApp, "la ventana no pudo leer una orden: " + m.detail); },
             },
             *report.message);
}

void on_window_message(AppShell& shell, const std::shared_ptr<MessageChild>& link, const json& m) {
  on_window_report(shell, link, wire::decode_report(m));
}

void on_window_ended(AppShell& shell, const std::shared_ptr<MessageChild>& link, const std::string& why) {
  WindowSlot& w = shell.window;
  if (!link || link != w.link) return;
  if (!why.empty()) log_line(kLogApp, std::string("la ventana ") + why);
  const bool on_its_own = !w.ending;
  const bool failed = on_its_own || w.hung;
  const bool was_shown = w.visible && !w.minimized;
  if (on_its_own) {
    // The next show starts another at the same view.
    remember_view(shell);
    forget_store(shell.cookies);
  }
  w.link.reset();
  w.ending = w.hung = false;
  w.visible = w.minimized = false;
  if (shell.quitting) return;  // nothing comes back on the way out
  stop_timer(shell.watch_timer);
  const auto now = std::chrono::steady_clock::now();
  if (!shell.window_on_x11 && window_needs_x11(shell.watch, now, on_its_own, shell.display)) {
    // A Wayland compositor the toolkit cannot work with (one without a
    // keyboard seat kills it as a field takes focus): XWayland can.
    shell.window_on_x11 = true;
    log_line(kLogApp,
             "la ventana se cerró sola dos veces al abrir en Wayland; se abre con X11 (XWayland) en su lugar.");
    shell.watch.failures = 0;
    shell.watch.start_deaths = 0;
    if (w.wanted) start_window(shell);
    else if (was_shown) show_main_window(shell);
    return;
  }
  // One the user was looking at comes back, at once the first time; one that
  // keeps failing after longer and longer pauses, and one that died as it
  // started only when the user asks again. The user's own request is never held back.
  std::optional<std::chrono::milliseconds> pause;
  if (failed) pause = restart_pause(shell.watch, now);
  if (w.wanted) {
    start_window(shell);
    return;
  }
  if (was_shown && pause) {
    if (pause->count() == 0) {
      show_main_window(shell);
      return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*pause).count();
    log_line(kLogApp, "la ventana vuelve a abrirse en " + std::to_string(static_cast<long long>(seconds)) + " s");
    start_timer(shell.restart_timer, *pause);
  }
  // What the app itself kept for the window (its messages, for one) is free now too.
  platform::return_free_memory();
}

std::chrono::seconds window_release_delay() {
  const char* text = std::getenv("MV_WINDOW_RELEASE_SECONDS");
  if (text == nullptr || *text == '\0') return kDefaultReleaseDelay;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds <= 0 || seconds > 24L * 3600 * 365) return kDefaultReleaseDelay;
  return std::chrono::seconds(seconds);
}

void prepare_shell(AppShell& shell, Desktop& desktop, const std::filesystem::path& data_folder,
                   const std::filesystem::path& window_program) {
  shell.desktop = &desktop;
  shell.data_folder = data_folder;
  shell.window_program = window_program;
  shell.release_delay = window_release_delay();
  shell.display = display_facts([](const char* name) { return std::getenv(name); });
  shell.watch.limits = window_watch_limits(std::getenv("MV_WINDOW_WATCH_MS"));
  AppShell* s = &shell;
  shell.release_timer = desktop.timer(false, [s] { release_window(*s); });
  shell.watch_timer = desktop.timer(true, [s] { on_watch_tick(*s); });
  shell.restart_timer = desktop.timer(false, [s] {
    if (!window_exists(*s)) show_main_window(*s);
  });
}

bool window_exists(const AppShell& shell) {
  const WindowSlot& w = shell.window;
  return (w.link && !w.ending) || w.wanted;
}

void ensure_window(AppShell& shell, const std::string& first_page) {
  if (window_exists(shell) || shell.quitting) return;
  WindowSlot& w = shell.window;
  w.wanted = true;
  w.first_page = first_page;
  w.url = first_page;
  w.visible = w.minimized = false;
  // Else it starts once the ending one has gone: both would use the same profile.
  if (!w.link) start_window(shell);
}

void release_window(AppShell& shell) {
  // Only a window nobody can see: a visible one may hold what the user is typing.
  WindowSlot& w = shell.window;
  if (!w.link || w.ending || w.visible) return;
  remember_view(shell);
  if (shell.state) shell.state->show_on_panel_load.set(false);
  end_window(shell, kWindowEndGrace);
}

void connect_port(AppShell& shell) {
  AppShell* s = &shell;
  Desktop* desktop = shell.desktop;
  shell.port.show_config = [s, desktop] { desktop->post([s] { show_config(*s); }); };
  // Posted, not waited for: a worker waiting on the UI thread while the UI
  // thread waits for the workers to stop (on quit) would never end. Its only
  // failure, a panel address that does not parse, is for the log.
  shell.port.show_panel = [s, desktop] {
    desktop->post([s] {
      if (Status shown = show_panel(*s); !shown)
        log_line(kLogApp, std::string("no se pudo mostrar el panel: ") + shown.error());
    });
    return Status{};
  };
  shell.port.emit_event = [s, desktop](const std::string& event, const json& payload) {
    wire::Order message = wire::Event{event, payload.dump()};
    // With no page there is nobody to tell: the page reads everything afresh when it
    // is created, so nothing is kept for later.
    desktop->post([s, message = std::move(message)] {
      if (s->window.link && !s->window.ending) send_order(s->window.link, message);
    });
  };
  // The cookie list is kept under its own lock, so a worker changes and reads it
  // where it is, in the order it asked.
  shell.port.set_cookie = [s](const std::string& text, std::uint16_t port) {
    set_panel_cookie(s->cookies, text, port);
  };
  shell.port.panel_cookies = [s](std::uint16_t port) { return panel_cookies(s->cookies, port); };
  shell.port.delete_cookie = [s](const std::string& name, std::uint16_t port) {
    delete_panel_cookie(s->cookies, name, port);
  };
  shell.port.restart = [s, desktop] {
    desktop->post([s] {
      s->restart_requested = true;
      quit_application(*s);
    });
  };
  // An installer that replaces the program waits for this process to end and
  // starts the new version itself: quit, no restart.
  shell.port.quit = [s, desktop] { desktop->post([s] { quit_application(*s); }); };
}

Status build_tray(AppShell& shell) {
  AppShell* s = &shell;
  TrayHandlers handlers;
  handlers.item = [s](std::string_view id) { tray_item_chosen(*s, id); };
  handlers.activated = [s] { tray_activated(*s); };
  handlers.message_clicked = [s] { show_cameras(*s); };
  return shell.desktop->show_tray(kTrayMenu, std::move(handlers));
}

void tray_item_chosen(AppShell& shell, std::string_view id) {
  if (id == "dash") {
    mv::invoke(*shell.router, *shell.env, "open_dashboard", json::object(), [](Result<Answer>) {});
  } else if (id == "open") {
    show_config(shell);
  } else if (id == "quit") {
    quit_application(shell);
  }
}

void tray_activated(AppShell& shell) { open_default_view(shell); }

void later_launch(AppShell& shell) {
  if (shell.state) open_default_view(shell);
}

void show_main_window(AppShell& shell) {
  // The window is created when first wanted, at the view it had when it was released.
  ensure_window(shell, resume_page(shell));
  stop_timer(shell.release_timer);
  WindowSlot& w = shell.window;
  if (w.link && !w.ending) raise_window(shell, *w.link);
  send_to_window(shell, wire::Show{});
  w.visible = true;
  w.minimized = false;
}

Status show_panel(AppShell& shell) {
  const std::string panel = panel_address(dashboard_port(shell));
  const bool created = !window_exists(shell);
  ensure_window(shell, panel);
  const bool on_screen = shell.window.visible && !shell.window.minimized;
  if (!created) open_in_window(shell, panel);
  send_to_window(shell, wire::Title{kProductName});
  if (on_screen) {
    show_main_window(shell);
    return {};
  }
  if (!shell.state) return {};
  shell.state->show_on_panel_load.set(true);
  AppShell* s = &shell;
  shell.desktop->after(kPanelShowFallback, [s] {
    if (s->state->show_on_panel_load.exchange(false)) show_main_window(*s);
  });
  return {};
}

void show_config(AppShell& shell) {
  std::optional<std::string> app_url = shell.state ? shell.state->app_url.get() : std::nullopt;
  if (!window_exists(shell)) {
    ensure_window(shell, app_url ? *app_url : std::string(kAppUrl));
  } else if (app_url && !same_site(shell.window.url, *app_url)) {
    open_in_window(shell, *app_url);
  }
  show_main_window(shell);
}

void open_default_view(AppShell& shell) {
  bool has_store = shell.state->config.with([](const AppConfig& c) { return c.local.has_value(); });
  if (!has_store) {
    show_main_window(shell);
    return;
  }
  // The panel opener waits for the panel's health check on the worker pool.
  mv::invoke(*shell.router, *shell.env, "open_dashboard", json::object(), [](Result<Answer>) {});
}

void quit_application(AppShell& shell) {
  shell.quitting = true;
  if (shell.state) stop_all(shell.state->services);
  // The window keeps its place and cookies as it ends.
  end_window(shell, kQuitWindowGrace);
  shell.desktop->hide_tray();
  shell.desktop->quit();
}

void teardown(AppShell& shell, std::chrono::milliseconds limit) {
  shell.quitting = true;
  shell.release_timer = UiTimer{};
  shell.watch_timer = UiTimer{};
  shell.restart_timer = UiTimer{};
  shell.desktop->release_tray();
  WindowSlot& w = shell.window;
  w.wanted = false;
  if (!w.link) return;
  end_window(shell, limit);
  const auto until = std::chrono::steady_clock::now() + limit + kKillSeen;
  while (!message_child_ended(*w.link) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  w.link.reset();
}

}  // namespace mv::shell
