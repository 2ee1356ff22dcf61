// The window process: the main window with its web view, started by the app
// when the window is first wanted and ended when it has stayed hidden a while,
// so the web engine costs nothing while nobody looks. It talks to the app over
// its standard streams (see parent_link.hpp); the app keeps every decision, the
// cookies' list and the command router, and this side only does what it is told
// and reports what happens.
//
//   mv-cuentra-window --data <folder>
//
// From the app: open(url) · show · hide · minimize · title(text) ·
//   reply(id, ok, payload) · event(name, payload) · run_js(script, world) ·
//   cookie_set(cookie, origin) · cookie_delete(cookie, origin) · ping(id)
// To the app: invoke(id, name, args) · loaded(url) · url(url) ·
//   state(visible, minimized) · close · cookie_added(cookie) · cookie_removed(cookie) ·
//   pong(id), answered from the UI thread, so the app knows this side still runs
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QFile>
#include <QNetworkCookie>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "app_scheme.hpp"
#include "core/state/app_identity.hpp"
#include "shell/display_platform.hpp"
#include "main_window.hpp"
#include "page_bridge.hpp"
#include "parent_link.hpp"
#include "platform/platform.hpp"
#include "shell/app_icon.hpp"
#include "window_state.hpp"

namespace {

using nlohmann::json;
using namespace mv::shell;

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

struct WindowSide {
  ParentLink link;
  std::filesystem::path state_file;
  QWebEngineProfile* profile = nullptr;
  MainWindow* window = nullptr;
  QWebChannel* channel = nullptr;
  Bridge* bridge = nullptr;
  bool cookies_loaded = false;
};

QString text_of(const json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string utf8(const QString& s) { return s.toStdString(); }

std::string raw_cookie(const QNetworkCookie& c) { return c.toRawForm(QNetworkCookie::Full).toStdString(); }

// The command channel exists only while the app's own page is shown.
void attach_channel_for(WindowSide& w, const QUrl& url) {
  QWebChannel* wanted = is_app_url(url) ? w.channel : nullptr;
  if (w.window->page()->webChannel() != wanted) w.window->page()->setWebChannel(wanted);
}

void report_state(WindowSide& w) {
  send(w.link, {{"ev", "state"}, {"visible", w.window->isVisible()}, {"minimized", w.window->isMinimized()}});
}

void build_window(WindowSide& w, const std::filesystem::path& data_folder) {
  w.profile = new QWebEngineProfile(QStringLiteral("mv-cuentra"));
  w.profile->setPersistentStoragePath(QString::fromStdString((data_folder / "webview").string()));
  w.profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  w.profile->installUrlSchemeHandler(kAppScheme.toUtf8(), new AppSchemeHandler(w.profile));
  w.profile->scripts()->insert(bridge_script());
  QWebEngineCookieStore* store = w.profile->cookieStore();
  WindowSide* s = &w;
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store, [s](const QNetworkCookie& c) {
    send(s->link, {{"ev", "cookie_added"}, {"cookie", raw_cookie(c)}});
  });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store, [s](const QNetworkCookie& c) {
    send(s->link, {{"ev", "cookie_removed"}, {"cookie", raw_cookie(c)}});
  });

  w.window = new MainWindow(w.profile);
  restore_window_state(*w.window, w.state_file);
  w.channel = new QWebChannel(w.window);
  w.bridge = new Bridge(
      [s](int id, const QString& name, const QString& args) {
        send(s->link, {{"ev", "invoke"}, {"id", id}, {"name", utf8(name)}, {"args", utf8(args)}});
      },
      w.window);
  w.bridge->set_page(w.window->page());
  w.channel->registerObject(QStringLiteral("mvBridge"), w.bridge);

  Page* page = w.window->page();
  page->on_navigation = [s](const QUrl& url) { attach_channel_for(*s, url); };
  QObject::connect(page, &QWebEnginePage::urlChanged, w.window, [s](const QUrl& url) {
    attach_channel_for(*s, url);
    send(s->link, {{"ev", "url"}, {"url", utf8(url.toString())}});
  });
  QObject::connect(page, &QWebEnginePage::loadFinished, w.window, [s](bool) {
    send(s->link, {{"ev", "loaded"}, {"url", utf8(s->window->page()->url().toString())}});
  });
  w.window->on_close_request = [s] {
    save_window_state(*s->window, s->state_file);
    send(s->link, {{"ev", "close"}});
  };
  w.window->on_state_change = [s] { report_state(*s); };
}

// The page before its profile: the engine ends a profile's processes, and
// writes back its cookies, only once its pages are gone.
void drop_window(WindowSide& w) {
  // Nothing more to report: the app has let go.
  w.window->on_state_change = nullptr;
  w.window->on_close_request = nullptr;
  delete w.window;
  w.window = nullptr;
  delete w.profile;
  w.profile = nullptr;
}

void on_message(WindowSide& w, const json& m) {
  const std::string op = m.value("op", "");
  MainWindow& win = *w.window;
  if (op == "open") {
    const QUrl url(text_of(m, "url"));
    if (!w.cookies_loaded) {
      // After the app's own changes, which it sends first: only then is the list it gets back whole.
      w.cookies_loaded = true;
      w.profile->cookieStore()->loadAllCookies();
    }
    attach_channel_for(w, url);
    win.view()->setUrl(url);
  } else if (op == "show") {
    win.show();
    win.setWindowState(win.windowState() & ~Qt::WindowMinimized);
    win.raise();
    win.activateWindow();
  } else if (op == "hide") {
    win.hide();
  } else if (op == "minimize") {
    win.showMinimized();
  } else if (op == "title") {
    win.setWindowTitle(text_of(m, "text"));
  } else if (op == "reply") {
    w.bridge->send_reply(m.value("id", 0), m.value("ok", false), text_of(m, "payload"));
  } else if (op == "event") {
    w.bridge->send_event(text_of(m, "name"), text_of(m, "payload"));
  } else if (op == "run_js") {
    const bool app_world = m.value("world", "") == "app";
    win.page()->runJavaScript(text_of(m, "script"),
                              app_world ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld);
  } else if (op == "ping") {
    send(w.link, {{"ev", "pong"}, {"id", m.value("id", std::uint64_t{0})}});
  } else if (op == "cookie_set" || op == "cookie_delete") {
    const QUrl origin(text_of(m, "origin"));
    for (const QNetworkCookie& c : QNetworkCookie::parseCookies(text_of(m, "cookie").toUtf8())) {
      if (op == "cookie_set") w.profile->cookieStore()->setCookie(c, origin);
      else w.profile->cookieStore()->deleteCookie(c, origin);
    }
  } else {
    std::fprintf(stderr, "ventana: orden desconocida de la aplicación: %s\n", op.c_str());
  }
}

// Chromium aborts the whole engine when its sandbox cannot start (as root, for
// one): run without it, and say so once.
void allow_web_engine_without_sandbox() {
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
  if (auto why = mv::platform::web_sandbox_unavailable()) {
    std::fprintf(stderr, "MV Cuentra: el motor web corre sin aislamiento porque %s.\n", why->c_str());
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_folder;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--data") == 0) data_folder = argv[i + 1];
  if (data_folder.empty()) {
    std::fprintf(stderr, "uso: mv-cuentra-window --data CARPETA (la inicia MV Cuentra)\n");
    return 2;
  }
  auto streams = mv::platform::take_standard_streams();
  if (!streams) {
    std::fprintf(stderr, "ventana: %s\n", streams.error().c_str());
    return 1;
  }

  if (mv::Status display = choose_display_platform(); !display) {
    std::fprintf(stderr, "ventana: %s\n", display.error().c_str());
    return 1;
  }
  allow_web_engine_without_sandbox();
  register_app_scheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName(mv::kProductName);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(app_icon());

  WindowSide w;
  w.link.in = streams.value().in;
  w.link.out = streams.value().out;
  w.state_file = data_folder / ".window-state.json";
  build_window(w, data_folder);
  WindowSide* s = &w;
  start_reading(
      w.link,
      [s](const json& m) {
        try {
          on_message(*s, m);
        } catch (const json::exception& e) {  // a member of the wrong type
          std::fprintf(stderr, "ventana: orden con datos inválidos: %s\n", e.what());
        }
      },
      [s] {
        // The app let go of the window (or ended): keep what the user arranged.
        if (s->window->isVisible()) save_window_state(*s->window, s->state_file);
        // Not quit(): that asks the window to close first, which only reaches the app.
        QApplication::exit(0);
      });
  const int rc = app.exec();
  drop_window(w);
  join(w.link);
  return rc;
}
