// The window process: the main window with its web view, started by the app
// when the window is first wanted and ended when it has stayed hidden a while,
// so the web engine costs nothing while nobody looks. It talks to the app over
// its standard streams (see parent_link.hpp); the app keeps every decision, the
// cookies' list and the command router, and this side only does what it is told
// and reports what happens, in the window protocol (shell/common/window_protocol.hpp).
// A ping is answered from the UI thread, so the app knows this side still runs.
//
//   mv-cuentra-window --data <folder>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QFile>
#include <QNetworkCookie>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "app_scheme.hpp"
#include "base/log_line.hpp"
#include "base/overloaded.hpp"
#include "core/runtime/message_line.hpp"
#include "core/state/app_identity.hpp"
#include "shell/display_platform.hpp"
#include "main_window.hpp"
#include "page_bridge.hpp"
#include "parent_link.hpp"
#include "platform/platform.hpp"
#include "shell/app_icon.hpp"
#include "shell/common/window_link.hpp"
#include "shell/scripts/qt_bridge_relay.hpp"
#include "shell/scripts/qt_page_bridge.hpp"
#include "window_state.hpp"

namespace {

using nlohmann::json;
using namespace mv::shell;

// The bridge's own script world: the web channel is attached there, so no
// page's script (the panel's, another site's, not even the client pages' own)
// can reach its transport or read what it carries. Only the bridge's relay runs in it.
constexpr quint32 kBridgeWorld = QWebEngineScript::UserWorld + 1;

// Both scripts are the client pages' own (src/shell/scripts): the relay, after
// Qt's web channel library, in the bridge's world, and window.mv over the port
// the relay hands it in the page's own world.
QWebEngineScript document_script(const char* name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(QString::fromLatin1(name));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  // A frame inside any page, the app's own included, gets neither.
  script.setRunsOnSubFrames(false);
  return script;
}

QString qstring(std::string_view script) {
  return QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size()));
}

QWebEngineScript bridge_relay_script() {
  QFile lib(":/qtwebchannel/qwebchannel.js");
  lib.open(QIODevice::ReadOnly);
  return document_script("mv-bridge-relay", QString::fromUtf8(lib.readAll()) + "\n" + qstring(scripts::kQtBridgeRelay),
                         kBridgeWorld);
}

QWebEngineScript bridge_page_script() {
  return document_script("mv-bridge", qstring(scripts::kQtPageBridge), QWebEngineScript::MainWorld);
}

struct WindowSide {
  ParentLink link;
  std::filesystem::path state_file;
  QWebEngineProfile* profile = nullptr;
  MainWindow* window = nullptr;
  QWebChannel* channel = nullptr;
  Bridge* bridge = nullptr;
  bool cookies_loaded = false;
  LineBudget console{20, std::chrono::seconds(10)};
};

QString qt_text(const std::string& s) { return QString::fromStdString(s); }

std::string utf8(const QString& s) { return s.toStdString(); }

std::string raw_cookie(const QNetworkCookie& c) { return c.toRawForm(QNetworkCookie::Full).toStdString(); }

// The command channel is attached only once the app's own page has loaded, and
// detached as soon as the top frame starts to leave it, whatever for.
void detach_channel(WindowSide& w) {
  w.bridge->forget_document();
  if (w.window->page()->webChannel()) w.window->page()->setWebChannel(nullptr);
}

void attach_channel(WindowSide& w) {
  if (w.window->page()->webChannel() != w.channel) w.window->page()->setWebChannel(w.channel, kBridgeWorld);
  w.bridge->open_for_document();
}

// A load of the top frame has ended. Its outcome counts only for the document
// that is there now: the address the view shows once nothing is loading, and for
// a load that succeeded also the address it loaded, so a document that finishes
// while another is on its way never counts as the app's.
void on_load_ended(WindowSide& w, const QWebEngineLoadingInfo& info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
  const bool succeeded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
  if (is_app_url(w.window->page()->url()) && (!succeeded || is_app_url(info.url()))) attach_channel(w);
}

// Only a move within the same document (a new fragment) keeps it.
bool leaves_document(const QUrl& from, const QUrl& to) {
  return !to.hasFragment() || from.adjusted(QUrl::RemoveFragment) != to.adjusted(QUrl::RemoveFragment);
}

// The app's own page may write to our error output, within a budget; no other
// page may, or any page could flood it. Warnings and errors only, as Qt's own.
void on_console(WindowSide& w, QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message, int line,
                const QString& source) {
  if (level == QWebEnginePage::InfoMessageLevel) return;
  if (!is_app_url(w.window->page()->url()) || !is_app_url(QUrl(source))) return;
  int held = 0;
  if (!spend(w.console, held)) return;
  if (held > 0)
    mv::log_line(mv::kLogWindow, "la página escribió " + std::to_string(held) + " mensajes más que no se muestran");
  mv::log_line(mv::kLogWindow, "página: " + utf8(message.left(400)) + " (" + utf8(QUrl(source).path()) + ":" +
                                   std::to_string(line) + ")");
}

void report_state(WindowSide& w) { send(w.link, wire::State{w.window->isVisible(), w.window->isMinimized()}); }

void build_window(WindowSide& w, const std::filesystem::path& data_folder) {
  w.profile = new QWebEngineProfile(QStringLiteral("mv-cuentra"));
  w.profile->setPersistentStoragePath(QString::fromStdString((data_folder / "webview").string()));
  w.profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  w.profile->installUrlSchemeHandler(kAppScheme.toUtf8(), new AppSchemeHandler(w.profile));
  w.profile->scripts()->insert(bridge_relay_script());
  w.profile->scripts()->insert(bridge_page_script());
  QWebEngineCookieStore* store = w.profile->cookieStore();
  WindowSide* s = &w;
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                   [s](const QNetworkCookie& c) { send(s->link, wire::CookieAdded{raw_cookie(c)}); });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                   [s](const QNetworkCookie& c) { send(s->link, wire::CookieRemoved{raw_cookie(c)}); });

  w.window = new MainWindow(w.profile);
  restore_window_state(*w.window, w.state_file);
  w.channel = new QWebChannel(w.window);
  w.bridge = new Bridge(
      [s](int id, const QString& name, const QString& args) {
        // A call the app would drop unread is answered here, or the page would wait for ever.
        if (!send(s->link, wire::Invoke{id, utf8(name), utf8(args)}))
          s->bridge->send_reply(id, false, QString::fromStdString(nlohmann::json(mv::kCallTooLarge).dump()));
      },
      w.window);
  w.channel->registerObject(QStringLiteral("mvBridge"), w.bridge);

  Page* page = w.window->page();
  page->on_navigation = [s](const QUrl& url) {
    if (leaves_document(s->window->page()->url(), url)) detach_channel(*s);
  };
  page->on_console = [s](QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message, int line,
                         const QString& source) { on_console(*s, level, message, line, source); };
  QObject::connect(page, &QWebEnginePage::urlChanged, w.window, [s](const QUrl& url) {
    if (!is_app_url(url)) detach_channel(*s);
    send(s->link, wire::UrlChanged{utf8(url.toString())});
  });
  QObject::connect(page, &QWebEnginePage::loadingChanged, w.window,
                   [s](const QWebEngineLoadingInfo& info) { on_load_ended(*s, info); });
  QObject::connect(page, &QWebEnginePage::loadFinished, w.window,
                   [s](bool) { send(s->link, wire::Loaded{utf8(s->window->page()->url().toString())}); });
  w.window->on_close_request = [s] {
    save_window_state(*s->window, s->state_file);
    send(s->link, wire::Close{});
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

void apply_cookie(WindowSide& w, bool set, const std::string& cookie, const std::string& origin) {
  const QUrl at(qt_text(origin));
  for (const QNetworkCookie& c : QNetworkCookie::parseCookies(QByteArray::fromStdString(cookie))) {
    if (set) w.profile->cookieStore()->setCookie(c, at);
    else w.profile->cookieStore()->deleteCookie(c, at);
  }
}

void on_order(WindowSide& w, const wire::Order& order) {
  MainWindow& win = *w.window;
  std::visit(mv::Overloaded{
                 [&](const wire::Open& m) {
                   const QUrl url(qt_text(m.url));
                   if (!w.cookies_loaded) {
                     // After the app's own changes, which it sends first: only then is the list it gets back whole.
                     w.cookies_loaded = true;
                     w.profile->cookieStore()->loadAllCookies();
                   }
                   // The document shown now is no longer answered, whatever it is: the app's
                   // page gets the channel again once it has loaded.
                   detach_channel(w);
                   win.view()->setUrl(url);
                 },
                 [&](const wire::Show&) {
                   win.show();
                   win.setWindowState(win.windowState() & ~Qt::WindowMinimized);
                   win.raise();
                   win.activateWindow();
                 },
                 [&](const wire::Hide&) { win.hide(); },
                 [&](const wire::Minimize&) { win.showMinimized(); },
                 [&](const wire::Title& m) { win.setWindowTitle(qt_text(m.text)); },
                 [&](const wire::Reply& m) { w.bridge->send_reply(static_cast<int>(m.id), m.ok, qt_text(m.payload)); },
                 [&](const wire::Event& m) { w.bridge->send_event(qt_text(m.name), qt_text(m.payload)); },
                 [&](const wire::RunJs& m) {
                   win.page()->runJavaScript(qt_text(m.script), m.world == wire::World::app
                                                                    ? QWebEngineScript::ApplicationWorld
                                                                    : QWebEngineScript::MainWorld);
                 },
                 [&](const wire::Ping& m) { send(w.link, wire::Pong{m.id}); },
                 [&](const wire::CookieSet& m) { apply_cookie(w, true, m.cookie, m.origin); },
                 [&](const wire::CookieDelete& m) { apply_cookie(w, false, m.cookie, m.origin); },
                 // Never answered: an answer to an error could be one too.
                 [&](const wire::Error& m) {
                   mv::log_line(mv::kLogWindow, "la aplicación no pudo leer un aviso: " + m.detail);
                 },
             },
             order);
}

// A line from the app that was no order: logged and said back.
void on_unreadable_order(WindowSide& w, const wire::Failure& failure) {
  mv::log_line(mv::kLogWindow, "orden ilegible de la aplicación: " + failure.detail);
  if (auto error = answer_to(failure)) send(w.link, *error);
}

// Chromium aborts the whole engine when its sandbox cannot start (as root, for
// one): run without it, and say so once.
void allow_web_engine_without_sandbox() {
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
  if (auto why = mv::platform::web_sandbox_unavailable()) {
    mv::log_line(mv::kLogApp, std::string("el motor web corre sin aislamiento porque ") + why->c_str() + ".");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_folder;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--data") == 0) data_folder = argv[i + 1];
  if (data_folder.empty()) {
    mv::log_line({}, "uso: mv-cuentra-window --data CARPETA (la inicia MV Cuentra)");
    return 2;
  }
  auto streams = mv::platform::take_standard_streams();
  if (!streams) {
    mv::log_line(mv::kLogWindow, streams.error());
    return 1;
  }

  if (mv::Status display = choose_display_platform(); !display) {
    mv::log_line(mv::kLogWindow, display.error());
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
      [s](const wire::Decoded<wire::Order>& order) {
        if (order.message) on_order(*s, *order.message);
        else on_unreadable_order(*s, order.failure);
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
