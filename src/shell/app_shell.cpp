#include "app_shell.hpp"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <nlohmann/json.hpp>

#include "app_scheme.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"
#include "window_state.hpp"

namespace mv::shell {

namespace {

constexpr int kPanelShowFallbackMs = 8000;
// A window hidden this long gives its page and the web engine's processes back.
constexpr std::chrono::seconds kDefaultReleaseDelay{600};

// Evaluated in panel pages to offer the way back. __APP__ becomes the client
// UI's address as a JSON string literal.
const char* kBackButtonTemplate = R"JS((function () {
  if (document.getElementById('mv-app-btn')) return;
  var a = document.createElement('a');
  a.id = 'mv-app-btn';
  a.href = __APP__;
  a.textContent = 'Cámaras y configuración';
  a.setAttribute('style', 'position:fixed;right:14px;bottom:76px;z-index:99999;padding:8px 14px;border-radius:999px;' +
    'background:#1d2e48;color:#eef2f7;font:600 13px system-ui,sans-serif;text-decoration:none;' +
    'border:1px solid rgba(255,255,255,.15);box-shadow:0 6px 18px rgba(0,0,0,.35)');
  document.body.appendChild(a);
})();)JS";

// Shown once in the first page while the desktop has no tray: the user would
// otherwise wonder why closing the window does not put it away.
const char* kNoTrayNotice = R"JS((function () {
  if (document.getElementById('mv-no-tray')) return;
  var box = document.createElement('div');
  box.id = 'mv-no-tray';
  box.setAttribute('role', 'status');
  box.setAttribute('style', 'position:fixed;left:14px;right:14px;top:14px;z-index:99999;display:flex;gap:12px;' +
    'align-items:center;padding:10px 14px;border-radius:10px;background:#1d2e48;color:#eef2f7;' +
    'font:500 13px system-ui,sans-serif;box-shadow:0 6px 18px rgba(0,0,0,.35)');
  var text = document.createElement('span');
  text.style.flex = '1';
  text.textContent = 'Este escritorio no tiene bandeja del sistema. Por eso, al cerrar esta ventana se ' +
    'minimiza en vez de ocultarse: MV Cuentra sigue contando.';
  var ok = document.createElement('button');
  ok.type = 'button';
  ok.textContent = 'Entendido';
  ok.setAttribute('style', 'padding:6px 12px;border-radius:999px;border:1px solid rgba(255,255,255,.3);' +
    'background:transparent;color:inherit;font:inherit;cursor:pointer');
  ok.addEventListener('click', function () { box.remove(); });
  box.appendChild(text);
  box.appendChild(ok);
  document.body.appendChild(box);
})();)JS";

// window.mv for the app's own pages: invoke(name, args) -> Promise, listen(event, cb).
// Calls made before the channel is up are queued, so the page may call at once.
const char* kBridgeBootstrap = R"JS(
  if (window.mv) return;
  var pending = {}, queue = [], listeners = {}, nextId = 1, bridge = null;
  function send(id, name, args) {
    bridge.invoke(id, String(name), JSON.stringify(args === undefined ? {} : args));
  }
  window.mv = Object.freeze({
    invoke: function (name, args) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending[id] = { resolve: resolve, reject: reject };
        if (bridge) send(id, name, args); else queue.push([id, name, args]);
      });
    },
    listen: function (event, callback) {
      (listeners[event] = listeners[event] || []).push(callback);
      return function () {
        listeners[event] = (listeners[event] || []).filter(function (c) { return c !== callback; });
      };
    }
  });
  function connect(attempt) {
    if (!(window.qt && window.qt.webChannelTransport)) {
      if (attempt < 500) setTimeout(function () { connect(attempt + 1); }, 10);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      bridge = channel.objects.mvBridge;
      bridge.reply.connect(function (id, ok, payload) {
        var p = pending[id];
        if (!p) return;
        delete pending[id];
        var value = JSON.parse(payload);
        if (ok) p.resolve(value); else p.reject(value);
      });
      bridge.event.connect(function (name, payload) {
        var value = JSON.parse(payload);
        (listeners[name] || []).slice().forEach(function (cb) {
          try { cb({ event: name, payload: value }); } catch (e) { console.error(e); }
        });
      });
      var q = queue; queue = [];
      q.forEach(function (c) { send(c[0], c[1], c[2]); });
    });
  }
  connect(0);
  window.dispatchEvent(new Event('mv-ready'));
)JS";

QWebEngineScript bridge_script() {
  QFile lib(":/qtwebchannel/qwebchannel.js");
  lib.open(QIODevice::ReadOnly);
  QString source = "(function () {\n if (location.protocol !== 'mv:' || location.host !== 'app') return;\n" +
                   QString::fromUtf8(lib.readAll()) + "\n" + QString::fromUtf8(kBridgeBootstrap) + "\n})();";
  QWebEngineScript script;
  script.setName("mv-bridge");
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

std::uint16_t dashboard_port(AppShell& shell) {
  return shell.state ? shell.state->config.with([](const AppConfig& c) { return c.dashboard_port; })
                     : std::uint16_t{8000};
}

bool is_panel_page(const QUrl& u, std::uint16_t port) {
  return u.host() == "127.0.0.1" && u.port(-1) == static_cast<int>(port);
}

// The command channel exists only while the app's own page is shown.
void attach_channel_for(AppShell& shell, const QUrl& url) {
  QWebChannel* wanted = is_app_url(url) ? shell.channel : nullptr;
  if (shell.window->page()->webChannel() != wanted) shell.window->page()->setWebChannel(wanted);
}

template <class T>
T run_on_ui(std::function<T()> f) {
  if (QThread::currentThread() == qApp->thread()) return f();
  T out{};
  QMetaObject::invokeMethod(qApp, [&] { out = f(); }, Qt::BlockingQueuedConnection);
  return out;
}

}  // namespace

std::chrono::seconds window_release_delay() {
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("MV_WINDOW_RELEASE_SECONDS", &ok);
  return ok && seconds > 0 ? std::chrono::seconds(seconds) : kDefaultReleaseDelay;
}

void post_to_ui(std::function<void()> f) {
  if (QThread::currentThread() == qApp->thread()) f();
  else QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

void prepare_shell(AppShell& shell, const std::filesystem::path& data_folder) {
  shell.data_folder = data_folder;
  shell.window_state_file = data_folder / ".window-state.json";
  shell.release_timer = new QTimer(qApp);
  shell.release_timer->setSingleShot(true);
  shell.release_timer->setInterval(std::chrono::milliseconds(window_release_delay()));
  AppShell* s = &shell;
  QObject::connect(shell.release_timer, &QTimer::timeout, qApp, [s] { release_window(*s); });
}

MainWindow& ensure_window(AppShell& shell, const QUrl& first_page) {
  if (shell.window) return *shell.window;
  if (!shell.profile) {
    shell.profile = new QWebEngineProfile(QStringLiteral("mv-cuentra"));
    shell.profile->setPersistentStoragePath(QString::fromStdString((shell.data_folder / "webview").string()));
    shell.profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    shell.profile->installUrlSchemeHandler(kAppScheme.toUtf8(), new AppSchemeHandler(shell.profile));
    shell.profile->scripts()->insert(bridge_script());
    track_cookies(shell.cookies, shell.profile->cookieStore());
  }

  shell.window = new MainWindow(shell.profile);
  restore_window_state(*shell.window, shell.window_state_file);

  shell.channel = new QWebChannel(shell.window);
  shell.bridge = new Bridge(*shell.router, *shell.env, shell.window);
  shell.bridge->set_page(shell.window->page());
  shell.channel->registerObject(QStringLiteral("mvBridge"), shell.bridge);

  AppShell* s = &shell;
  shell.window->page()->on_navigation = [s](const QUrl& url) { attach_channel_for(*s, url); };
  QObject::connect(shell.window->page(), &QWebEnginePage::urlChanged, shell.window,
                   [s](const QUrl& url) { attach_channel_for(*s, url); });
  QObject::connect(shell.window->page(), &QWebEnginePage::loadFinished, shell.window,
                   [s](bool) { on_page_loaded(*s, s->window->page()->url()); });
  shell.window->on_close_request = [s] {
    save_window_state(*s->window, s->window_state_file);
    // Hidden with no tray icon, the window could only come back by a second launch.
    if (!tray_in_use(*s)) {
      s->window->showMinimized();
      return;
    }
    s->window->hide();
    s->release_timer->start();
  };
  attach_channel_for(shell, first_page);
  shell.window->view()->setUrl(first_page);
  return *shell.window;
}

// The window with its page, view, bridge, channel and fallback timer; then the
// profile, as the engine ends a profile's processes only once its pages are gone.
static void drop_window(AppShell& shell) {
  delete shell.window;
  shell.window = nullptr;
  shell.bridge = nullptr;
  shell.channel = nullptr;
  forget_store(shell.cookies);
  delete shell.profile;
  shell.profile = nullptr;
}

void release_window(AppShell& shell) {
  // Only a window nobody can see: a visible one may hold what the user is typing.
  if (!shell.window || shell.window->isVisible()) return;
  const QUrl here = shell.window->page()->url();
  shell.resume_url = is_app_url(here) || is_panel_page(here, dashboard_port(shell)) ? here : QUrl();
  shell.state->show_on_panel_load.set(false);
  drop_window(shell);
  // The engine frees its side of the page after the renderer has gone.
  QTimer::singleShot(std::chrono::seconds(2), qApp, [] { platform::return_free_memory(); });
}

void connect_port(AppShell& shell) {
  AppShell* s = &shell;
  shell.port.show_config = [s] { post_to_ui([s] { show_config(*s); }); };
  shell.port.show_panel = [s] { return run_on_ui<Status>([s] { return show_panel(*s); }); };
  shell.port.emit_event = [s](const std::string& event, const json& payload) {
    QString name = QString::fromStdString(event), body = QString::fromStdString(payload.dump());
    // With no page there is nobody to tell: the page reads everything afresh when it
    // is created, so nothing is kept for later.
    post_to_ui([s, name, body] {
      if (s->bridge) s->bridge->send_event(name, body);
    });
  };
  shell.port.set_cookie = [s](const std::string& text, std::uint16_t port) {
    post_to_ui([s, text, port] { set_panel_cookie(s->cookies, text, port); });
  };
  shell.port.panel_cookies = [s](std::uint16_t port) {
    return run_on_ui<std::vector<std::pair<std::string, std::string>>>(
        [s, port] { return panel_cookies(s->cookies, port); });
  };
  shell.port.delete_cookie = [s](const std::string& name, std::uint16_t port) {
    post_to_ui([s, name, port] { delete_panel_cookie(s->cookies, name, port); });
  };
  shell.port.restart = [s] {
    post_to_ui([s] {
      s->restart_requested = true;
      quit_application(*s);
    });
  };
}

QUrl resume_page(const AppShell& shell) { return shell.resume_url.isEmpty() ? QUrl(kAppUrl) : shell.resume_url; }

void show_main_window(AppShell& shell) {
  // The window is created when first wanted, at the view it had when it was released.
  ensure_window(shell, resume_page(shell));
  shell.release_timer->stop();
  shell.window->show();
  shell.window->setWindowState(shell.window->windowState() & ~Qt::WindowMinimized);
  shell.window->raise();
  shell.window->activateWindow();
}

Status show_panel(AppShell& shell) {
  QUrl panel(QString("http://127.0.0.1:%1/panel/").arg(dashboard_port(shell)));
  if (!panel.isValid()) return fail(panel.errorString().toStdString());
  const bool created = !shell.window;
  ensure_window(shell, panel);
  const bool on_screen = shell.window->isVisible() && !shell.window->isMinimized();
  if (!created) {
    attach_channel_for(shell, panel);
    shell.window->view()->setUrl(panel);
  }
  shell.window->setWindowTitle(kProductName);
  if (on_screen) {
    show_main_window(shell);
    return {};
  }
  shell.state->show_on_panel_load.set(true);
  AppShell* s = &shell;
  QTimer::singleShot(kPanelShowFallbackMs, shell.window, [s] {
    if (s->state->show_on_panel_load.exchange(false)) show_main_window(*s);
  });
  return {};
}

void show_config(AppShell& shell) {
  std::optional<std::string> app_url = shell.state ? shell.state->app_url.get() : std::nullopt;
  if (!shell.window) {
    ensure_window(shell, app_url ? QUrl(QString::fromStdString(*app_url)) : QUrl(kAppUrl));
  } else if (app_url) {
    QUrl target(QString::fromStdString(*app_url));
    QUrl current = shell.window->page()->url();
    if (current.host() != target.host() || current.scheme() != target.scheme()) {
      attach_channel_for(shell, target);
      shell.window->view()->setUrl(target);
    }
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
  if (shell.state) stop_all(shell.state->services);
  if (shell.window && shell.window->isVisible()) save_window_state(*shell.window, shell.window_state_file);
  if (shell.tray) shell.tray->hide();
  QApplication::exit(0);
}

void teardown(AppShell& shell) {
  delete shell.release_timer;
  shell.release_timer = nullptr;
  delete shell.tray;
  shell.tray = nullptr;
  delete shell.tray_menu;
  shell.tray_menu = nullptr;
  shell.instance_server.reset();
  drop_window(shell);
}

void on_page_loaded(AppShell& shell, const QUrl& u) {
  if (!shell.state) return;
  const bool panel_page = is_panel_page(u, dashboard_port(shell));
  if (!shell.told_no_tray && !tray_in_use(shell) && (panel_page || is_app_url(u))) {
    shell.told_no_tray = true;
    shell.window->page()->runJavaScript(QString::fromUtf8(kNoTrayNotice), QWebEngineScript::ApplicationWorld);
  }
  if (panel_page) {
    if (shell.state->show_on_panel_load.exchange(false)) show_main_window(shell);
    if (u.path().startsWith("/login")) return;
    auto app_url = shell.state->app_url.get();
    if (!app_url) return;
    QString script = QString::fromUtf8(kBackButtonTemplate)
                         .replace("__APP__", QString::fromStdString(nlohmann::json(*app_url).dump()));
    shell.window->page()->runJavaScript(script);
    return;
  }
  if (u.scheme() == "about") return;
  QUrl copy(u);
  copy.setPath("/");
  copy.setQuery(QString());
  copy.setFragment(QString());
  shell.state->app_url.with([&](std::optional<std::string>& v) {
    if (!v) v = copy.toString().toStdString();
  });
}

}  // namespace mv::shell
