// The web view: WebView2 in the main window, the client pages served from the
// application's own files, the bridge that lets only the app's own document
// call the app's commands, script evaluation, navigation and the cookie store.
#include <windows.h>

#include <shlwapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "app_address.hpp"
#include "app_files.hpp"
#include "core/runtime/message_line.hpp"
#include "base/log_line.hpp"
#include "shell/common/cookie_text.hpp"
#include "page_messages.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/scripts/webview2_page_bridge.hpp"
#include "webview2_runtime.hpp"
#include "window_process.hpp"

namespace mv::shell::win {

using nlohmann::json;

namespace {

// window.mv for the app's own pages (src/shell/scripts), as on Linux, over
// web messages; inert in any other document (the panel, or a frame).
std::wstring page_bridge_script() {
  std::string script(scripts::kWebView2PageBridge);
  const std::string_view mark = "__APP_ORIGIN__";
  for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at + kViewOrigin.size()))
    script.replace(at, mark.size(), kViewOrigin);
  return platform::win::widen(script).value_or(std::wstring());
}

// A browser that ends this often within this long is not started again.
constexpr std::size_t kBrowserRestartsAllowed = 3;
constexpr std::chrono::minutes kBrowserRestartWindow{5};

// Behind the pages until they paint.
constexpr wv2::Color kPageColor{255, 0x0c, 0x1a, 0x33};

std::wstring wide(const std::string& s) { return platform::win::widen(s).value_or(std::wstring()); }
std::string utf8(const std::wstring& s) { return platform::win::narrow_lossy(s); }

std::int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string current_source(WindowProcess& w) {
  if (!w.view) return {};
  LPWSTR raw = nullptr;
  if (FAILED(w.view->vtbl->get_Source(w.view.get(), &raw))) return {};
  return utf8(wv2::take_string(raw));
}

// Answers and events reach only the app's own page. One posted while the view
// is already on its way to another document is dropped by the web view.
void post_to_page(WindowProcess& w, const std::string& message) {
  if (w.web != WebState::ready || !w.view || !is_app_document(current_source(w))) return;
  const HRESULT hr = w.view->vtbl->PostWebMessageAsJson(w.view.get(), wide(message).c_str());
  if (FAILED(hr)) log_line(kLogWindow, std::string("no se pudo avisar a la página: ") + hresult_text(hr));
}

void navigate(WindowProcess& w, const std::string& view_url) {
  if (!w.view) return;
  const HRESULT hr = w.view->vtbl->Navigate(w.view.get(), wide(view_url).c_str());
  if (FAILED(hr)) log_line(kLogWindow, std::string("no se pudo abrir ") + view_url + ": " + hresult_text(hr));
}

// The web view's objects, taken out of the window's record.
struct ViewParts {
  wv2::Ref<wv2::ICoreWebView2Controller> controller;
  wv2::Ref<wv2::ICoreWebView2> view;
  wv2::Ref<wv2::ICoreWebView2CookieManager> cookie_manager;
  wv2::Ref<wv2::ICoreWebView2Environment> environment;
};

ViewParts take_view(WindowProcess& w) {
  ViewParts parts{std::move(w.controller), std::move(w.view), std::move(w.cookie_manager), std::move(w.environment)};
  w.calls.clear();
  w.cookies_listing = false;
  w.cookies_list_again = false;
  return parts;
}

// Closing the view ends its browser processes once the last reference goes.
void close_parts(ViewParts& parts) {
  if (parts.controller) parts.controller->vtbl->Close(parts.controller.get());
}

// The web view cannot run here: the message takes its place, and the app hears of it once.
void web_unavailable(WindowProcess& w, const std::string& why, const NoticeText& notice = failed_notice()) {
  log_line(kLogWindow, std::string("sin WebView2: ") + why);
  // Often reached from inside one of the view's own events: it is closed after that.
  auto parts = std::make_shared<ViewParts>(take_view(w));
  later(w, [parts] { close_parts(*parts); });
  w.web = WebState::unavailable;
  w.cookie_ops_waiting.clear();
  show_notice(w, notice);
  if (!w.unavailable_reported) {
    w.unavailable_reported = true;
    send(w, wire::RuntimeMissing{why});
  }
}

std::optional<CookieRecord> record_of(wv2::ICoreWebView2Cookie* c) {
  CookieRecord r;
  LPWSTR raw = nullptr;
  if (FAILED(c->vtbl->get_Name(c, &raw))) return std::nullopt;
  r.name = utf8(wv2::take_string(raw));
  raw = nullptr;
  if (SUCCEEDED(c->vtbl->get_Value(c, &raw))) r.value = utf8(wv2::take_string(raw));
  raw = nullptr;
  if (SUCCEEDED(c->vtbl->get_Domain(c, &raw))) r.domain = utf8(wv2::take_string(raw));
  raw = nullptr;
  if (SUCCEEDED(c->vtbl->get_Path(c, &raw))) r.path = utf8(wv2::take_string(raw));
  BOOL flag = FALSE;
  if (SUCCEEDED(c->vtbl->get_IsSession(c, &flag)) && !flag) {
    double expires = 0;
    if (SUCCEEDED(c->vtbl->get_Expires(c, &expires))) r.expires = static_cast<std::int64_t>(expires);
  }
  flag = FALSE;
  r.secure = SUCCEEDED(c->vtbl->get_IsSecure(c, &flag)) && flag;
  flag = FALSE;
  r.http_only = SUCCEEDED(c->vtbl->get_IsHttpOnly(c, &flag)) && flag;
  std::int32_t same_site = -1;
  if (SUCCEEDED(c->vtbl->get_SameSite(c, &same_site)))
    r.same_site = same_site == wv2::kSameSiteNone     ? "None"
                  : same_site == wv2::kSameSiteLax    ? "Lax"
                  : same_site == wv2::kSameSiteStrict ? "Strict"
                                                      : "";
  return r;
}

// WebView2 has no cookie change events: the store is listed after every page
// load and every change the app asks for, and the difference to the last list
// is reported as Qt's store reports its changes.
void report_cookie_changes(WindowProcess& w, wv2::ICoreWebView2CookieList* list) {
  std::map<std::string, std::string> now;
  UINT count = 0;
  if (FAILED(list->vtbl->get_Count(list, &count))) return;
  for (UINT i = 0; i < count; ++i) {
    wv2::Ref<wv2::ICoreWebView2Cookie> cookie;
    if (FAILED(list->vtbl->GetValueAtIndex(list, i, cookie.put())) || !cookie) continue;
    if (auto record = record_of(cookie.get())) now[cookie_key(*record)] = format_set_cookie(*record);
  }
  for (const auto& [key, line] : now) {
    auto known = w.known_cookies.find(key);
    if (known == w.known_cookies.end() || known->second != line) send(w, wire::CookieAdded{line});
  }
  for (const auto& [key, line] : w.known_cookies)
    if (!now.count(key)) send(w, wire::CookieRemoved{line});
  w.known_cookies = std::move(now);
}

void list_cookies(WindowProcess& w) {
  if (!w.cookie_manager) return;
  if (w.cookies_listing) {
    w.cookies_list_again = true;
    return;
  }
  w.cookies_listing = true;
  WindowProcess* wp = &w;
  // An empty address lists every cookie of the profile.
  const HRESULT hr = wv2::with_handler<HRESULT, wv2::ICoreWebView2CookieList*>(
      wv2::kIID_GetCookiesCompletedHandler,
      [wp](HRESULT code, wv2::ICoreWebView2CookieList* list) -> HRESULT {
        if (!wp->cookies_listing) return S_OK;  // the view is gone
        wp->cookies_listing = false;
        if (SUCCEEDED(code) && list) report_cookie_changes(*wp, list);
        if (std::exchange(wp->cookies_list_again, false)) list_cookies(*wp);
        return S_OK;
      },
      [&](wv2::Handler* h) { return w.cookie_manager->vtbl->GetCookies(w.cookie_manager.get(), L"", h); });
  if (FAILED(hr)) {
    w.cookies_listing = false;
    log_line(kLogWindow, std::string("no se pudieron leer las cookies: ") + hresult_text(hr));
  }
}

void apply_cookie_op(WindowProcess& w, const CookieOrder& order) {
  const bool set = order.set;
  const std::string& origin = order.origin;
  const auto cookie = parse_set_cookie(order.cookie, now_unix());
  if (!cookie) {
    log_line(kLogWindow, "cookie ilegible de la aplicación");
    return;
  }
  // As the Linux store does: a cookie without a domain or path is the origin's, for all of it.
  const std::wstring name = wide(cookie->name);
  const std::wstring domain = wide(cookie->domain.empty() ? host_of(origin) : cookie->domain);
  const std::wstring path = wide(cookie->path.empty() ? std::string("/") : cookie->path);
  wv2::ICoreWebView2CookieManager* store = w.cookie_manager.get();
  HRESULT hr = S_OK;
  if (set) {
    wv2::Ref<wv2::ICoreWebView2Cookie> c;
    hr = store->vtbl->CreateCookie(store, name.c_str(), wide(cookie->value).c_str(), domain.c_str(), path.c_str(),
                                   c.put());
    if (SUCCEEDED(hr) && c) {
      if (cookie->expires) c->vtbl->put_Expires(c.get(), static_cast<double>(*cookie->expires));
      c->vtbl->put_IsSecure(c.get(), cookie->secure);
      c->vtbl->put_IsHttpOnly(c.get(), cookie->http_only);
      if (cookie->same_site == "None") c->vtbl->put_SameSite(c.get(), wv2::kSameSiteNone);
      else if (cookie->same_site == "Lax") c->vtbl->put_SameSite(c.get(), wv2::kSameSiteLax);
      else if (cookie->same_site == "Strict") c->vtbl->put_SameSite(c.get(), wv2::kSameSiteStrict);
      hr = store->vtbl->AddOrUpdateCookie(store, c.get());
    }
  } else {
    hr = store->vtbl->DeleteCookiesWithDomainAndPath(store, name.c_str(), domain.c_str(), path.c_str());
  }
  if (FAILED(hr))
    log_line(kLogWindow,
             std::string("el almacén de cookies rechazó ") + (set ? "un alta" : "una baja") + ": " + hresult_text(hr));
  list_cookies(w);
}

// The bridge is in place: the pages may come.
void on_ready(WindowProcess& w) {
  w.web = WebState::ready;
  hide_notice(w);
  for (const CookieOrder& order : std::exchange(w.cookie_ops_waiting, {}))
    if (w.cookie_manager) apply_cookie_op(w, order);
  if (!w.wanted_url.empty()) navigate(w, w.wanted_url);
  list_cookies(w);
  if (GetForegroundWindow() == w.hwnd) web_focus(w);
}

// The browser's own process ended (killed, crashed, updated under it): every
// object of the view is dead. A new one takes its place, on the page that was
// shown; only a browser that keeps ending leaves the message in its place.
void restart_after_browser_exit(WindowProcess& w) {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(w.browser_restarts, [&](auto at) { return now - at > kBrowserRestartWindow; });
  if (w.browser_restarts.size() >= kBrowserRestartsAllowed)
    return web_unavailable(w, "el proceso del navegador de WebView2 terminó varias veces seguidas");
  w.browser_restarts.push_back(now);
  log_line(kLogWindow, "el proceso del navegador de WebView2 terminó; se vuelve a crear la vista");
  auto parts = std::make_shared<ViewParts>(take_view(w));
  close_parts(*parts);
  if (!w.shown_url.empty()) w.wanted_url = w.shown_url;
  start_web_view(w);
}

HRESULT add_handlers(WindowProcess& w) {
  WindowProcess* wp = &w;
  wv2::ICoreWebView2* view = w.view.get();
  wv2::EventToken token{};
  using wv2::with_handler;

  HRESULT hr = with_handler<wv2::ICoreWebView2*, IUnknown*>(
      wv2::kIID_SourceChangedEventHandler,
      [wp](wv2::ICoreWebView2*, IUnknown*) -> HRESULT {
        wp->shown_url = current_source(*wp);
        send(*wp, wire::UrlChanged{wp->shown_url});
        return S_OK;
      },
      [&](wv2::Handler* h) { return view->vtbl->add_SourceChanged(view, h, &token); });
  if (FAILED(hr)) return hr;

  hr = with_handler<wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationCompletedEventArgs*>(
      wv2::kIID_NavigationCompletedEventHandler,
      [wp](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        const std::string url = current_source(*wp);
        BOOL ok = TRUE;
        std::int32_t status = 0;
        if (SUCCEEDED(args->vtbl->get_IsSuccess(args, &ok)) && !ok &&
            SUCCEEDED(args->vtbl->get_WebErrorStatus(args, &status)))
          log_line(kLogWindow, url + " no cargó (estado de WebView2 " + std::to_string(static_cast<int>(status)) + ")");
        send(*wp, wire::Loaded{url});
        // A page may have set or cleared cookies.
        list_cookies(*wp);
        return S_OK;
      },
      [&](wv2::Handler* h) { return view->vtbl->add_NavigationCompleted(view, h, &token); });
  if (FAILED(hr)) return hr;

  hr = with_handler<wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
      wv2::kIID_WebMessageReceivedEventHandler,
      [wp](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR raw = nullptr;
        if (FAILED(args->vtbl->get_Source(args, &raw))) return S_OK;
        const std::string source = utf8(wv2::take_string(raw));
        // Checked for every message: the panel, or any other page shown in the
        // view, never reaches a command.
        if (!is_app_document(source)) {
          log_line(kLogWindow, std::string("mensaje rechazado de ") + source);
          return S_OK;
        }
        raw = nullptr;
        if (FAILED(args->vtbl->get_WebMessageAsJson(args, &raw))) return S_OK;
        const auto call = parse_page_call(utf8(wv2::take_string(raw)));
        if (!call) return S_OK;
        const std::int64_t id = wp->next_call++;
        wp->calls[id] = PendingCall{call->doc, call->id};
        // A call the app would drop unread is answered here, or the page would wait for ever.
        if (!send(*wp, wire::Invoke{id, call->name, call->args}))
          web_reply(*wp, id, false, nlohmann::json(kCallTooLarge).dump());
        return S_OK;
      },
      [&](wv2::Handler* h) { return view->vtbl->add_WebMessageReceived(view, h, &token); });
  if (FAILED(hr)) return hr;

  hr = view->vtbl->AddWebResourceRequestedFilter(view, (std::wstring(kViewOriginW) + L"/*").c_str(),
                                                 wv2::kResourceContextAll);
  if (FAILED(hr)) return hr;
  hr = with_handler<wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs*>(
      wv2::kIID_WebResourceRequestedEventHandler,
      [wp](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        wv2::Ref<wv2::ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->vtbl->get_Request(args, request.put())) || !request || !wp->environment) return S_OK;
        LPWSTR raw = nullptr;
        if (FAILED(request->vtbl->get_Uri(request.get(), &raw))) return S_OK;
        const std::string uri = utf8(wv2::take_string(raw));
        raw = nullptr;
        if (FAILED(request->vtbl->get_Method(request.get(), &raw))) return S_OK;
        const std::string method = utf8(wv2::take_string(raw));
        const FileReply reply = serve_app_file(method, uri, wp->ui_root);
        IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(reply.body.data()),
                                          static_cast<UINT>(reply.body.size()));
        wv2::Ref<wv2::ICoreWebView2WebResourceResponse> response;
        wv2::ICoreWebView2Environment* env = wp->environment.get();
        if (body && SUCCEEDED(env->vtbl->CreateWebResourceResponse(env, body, reply.status, wide(reply.reason).c_str(),
                                                                   wide(reply.headers).c_str(), response.put())))
          args->vtbl->put_Response(args, response.get());
        if (body) body->Release();
        return S_OK;
      },
      [&](wv2::Handler* h) { return view->vtbl->add_WebResourceRequested(view, h, &token); });
  if (FAILED(hr)) return hr;

  hr = with_handler<wv2::ICoreWebView2*, wv2::ICoreWebView2ProcessFailedEventArgs*>(
      wv2::kIID_ProcessFailedEventHandler,
      [wp](wv2::ICoreWebView2*, wv2::ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        std::int32_t kind = -1;
        args->vtbl->get_ProcessFailedKind(args, &kind);
        if (kind == wv2::kBrowserProcessExited) {
          later(*wp, [wp] { restart_after_browser_exit(*wp); });
        } else if (kind == wv2::kRenderProcessExited || kind == wv2::kRenderProcessUnresponsive) {
          log_line(kLogWindow, "la página dejó de responder; se vuelve a cargar");
          later(*wp, [wp] {
            if (wp->view) wp->view->vtbl->Reload(wp->view.get());
          });
        }
        return S_OK;
      },
      [&](wv2::Handler* h) { return view->vtbl->add_ProcessFailed(view, h, &token); });
  if (FAILED(hr)) return hr;

  // No second window: a link meant for a new one does nothing, as on Linux.
  return with_handler<wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs*>(
      wv2::kIID_NewWindowRequestedEventHandler,
      [](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        args->vtbl->put_Handled(args, TRUE);
        return S_OK;
      },
      [&](wv2::Handler* h) { return view->vtbl->add_NewWindowRequested(view, h, &token); });
}

void on_controller(WindowProcess& w, wv2::ICoreWebView2Controller* created) {
  w.controller = wv2::query<wv2::ICoreWebView2Controller>(created, wv2::kIID_ICoreWebView2Controller);
  if (!w.controller) return web_unavailable(w, "la vista de WebView2 no responde como ICoreWebView2Controller");
  if (auto c2 = wv2::query<wv2::ICoreWebView2Controller2>(w.controller.get(), wv2::kIID_ICoreWebView2Controller2))
    c2->vtbl->put_DefaultBackgroundColor(c2.get(), kPageColor);
  HRESULT hr = w.controller->vtbl->get_CoreWebView2(w.controller.get(), w.view.put());
  if (FAILED(hr) || !w.view) return web_unavailable(w, "WebView2 no entregó su vista: " + hresult_text(hr));

  wv2::Ref<wv2::ICoreWebView2Settings> settings;
  if (SUCCEEDED(w.view->vtbl->get_Settings(w.view.get(), settings.put())) && settings) {
    settings->vtbl->put_IsWebMessageEnabled(settings.get(), TRUE);
    settings->vtbl->put_AreHostObjectsAllowed(settings.get(), FALSE);
    // An app's window, not a browser: no developer tools, no status bar with
    // link addresses, no page zoom, no menu with "Back", "Print" or "Inspect".
    settings->vtbl->put_AreDevToolsEnabled(settings.get(), FALSE);
    settings->vtbl->put_IsStatusBarEnabled(settings.get(), FALSE);
    settings->vtbl->put_IsZoomControlEnabled(settings.get(), FALSE);
    settings->vtbl->put_AreDefaultContextMenusEnabled(settings.get(), FALSE);
    // Nor the browser's keys (F5, Ctrl+P, Ctrl+F, Ctrl+plus/minus, Alt+Left);
    // typing and moving in a field keep theirs. Runtimes before 1.0.864 lack the
    // setting: there the keys stay, and nothing else changes.
    if (auto s3 = wv2::query<wv2::ICoreWebView2Settings3>(settings.get(), wv2::kIID_ICoreWebView2Settings3))
      s3->vtbl->put_AreBrowserAcceleratorKeysEnabled(s3.get(), FALSE);
    else log_line(kLogWindow, "este WebView2 no permite apagar las teclas del navegador");
  }
  hr = add_handlers(w);
  if (FAILED(hr)) return web_unavailable(w, "WebView2 no aceptó los avisos de la vista: " + hresult_text(hr));

  if (auto view2 = wv2::query<wv2::ICoreWebView2_2>(w.view.get(), wv2::kIID_ICoreWebView2_2)) {
    if (FAILED(view2->vtbl->get_CookieManager(view2.get(), w.cookie_manager.put()))) w.cookie_manager.reset();
  }
  if (!w.cookie_manager) log_line(kLogWindow, "este WebView2 no ofrece su almacén de cookies");

  web_fit(w);
  web_visibility(w, IsWindowVisible(w.hwnd) && !IsIconic(w.hwnd));
  const std::wstring bridge = page_bridge_script();
  WindowProcess* wp = &w;
  // The pages are loaded only once the bridge is sure to be in every new document.
  hr = wv2::with_handler<HRESULT, LPCWSTR>(
      wv2::kIID_AddScriptCompletedHandler,
      [wp](HRESULT code, LPCWSTR) -> HRESULT {
        if (!wp->view) return S_OK;
        if (FAILED(code)) {
          web_unavailable(*wp, "WebView2 no aceptó el puente de la página: " + hresult_text(code));
          return S_OK;
        }
        on_ready(*wp);
        return S_OK;
      },
      [&](wv2::Handler* h) {
        return w.view->vtbl->AddScriptToExecuteOnDocumentCreated(w.view.get(), bridge.c_str(), h);
      });
  if (FAILED(hr)) web_unavailable(w, "WebView2 no aceptó el puente de la página: " + hresult_text(hr));
}

}  // namespace

void start_web_view(WindowProcess& w) {
  w.web = WebState::starting;
  const RuntimeSearch search = find_installed_runtime();
  if (!search.found) return web_unavailable(w, search.detail, notice_for(search));
  const RuntimeLocation* runtime = &*search.found;
  log_line(kLogWindow, std::string("WebView2 ") + utf8(runtime->version) + " en " + utf8(runtime->folder.wstring()));
  const std::filesystem::path user_data = w.data_folder / "webview2";
  std::error_code ec;
  std::filesystem::create_directories(user_data, ec);
  WindowProcess* wp = &w;
  create_environment(*runtime, user_data, [wp](Result<wv2::Ref<wv2::ICoreWebView2Environment>> created) {
    if (!created) return web_unavailable(*wp, created.error());
    wp->environment = std::move(created).value();
    wv2::ICoreWebView2Environment* env = wp->environment.get();
    const HRESULT hr = wv2::with_handler<HRESULT, wv2::ICoreWebView2Controller*>(
        wv2::kIID_ControllerCompletedHandler,
        [wp](HRESULT code, wv2::ICoreWebView2Controller* controller) -> HRESULT {
          if (!wp->environment) return S_OK;  // given up on meanwhile
          if (FAILED(code) || !controller)
            web_unavailable(*wp, "WebView2 no pudo crear la vista: " + hresult_text(FAILED(code) ? code : E_POINTER));
          else on_controller(*wp, controller);
          return S_OK;
        },
        [&](wv2::Handler* h) { return env->vtbl->CreateCoreWebView2Controller(env, wp->hwnd, h); });
    if (FAILED(hr)) web_unavailable(*wp, "WebView2 no pudo crear la vista: " + hresult_text(hr));
  });
}

void web_open(WindowProcess& w, const std::string& url) {
  w.wanted_url = url;
  if (w.web == WebState::ready) navigate(w, w.wanted_url);
}

void web_reply(WindowProcess& w, std::int64_t id, bool ok, const std::string& payload) {
  auto it = w.calls.find(id);
  if (it == w.calls.end()) return;
  const PendingCall call = it->second;
  w.calls.erase(it);
  post_to_page(w, page_reply(call.doc, call.page_id, ok, payload));
}

void web_event(WindowProcess& w, const std::string& name, const std::string& payload) {
  post_to_page(w, page_event(name, payload));
}

void web_run_js(WindowProcess& w, const std::string& script) {
  if (w.web != WebState::ready || !w.view) return;
  const HRESULT hr = wv2::with_handler<HRESULT, LPCWSTR>(
      wv2::kIID_ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; },
      [&](wv2::Handler* h) { return w.view->vtbl->ExecuteScript(w.view.get(), wide(script).c_str(), h); });
  if (FAILED(hr)) log_line(kLogWindow, std::string("no se pudo evaluar un script: ") + hresult_text(hr));
}

void web_cookie_op(WindowProcess& w, CookieOrder order) {
  if (w.web == WebState::starting) w.cookie_ops_waiting.push_back(std::move(order));
  else if (w.cookie_manager) apply_cookie_op(w, order);
}

void web_fit(WindowProcess& w) {
  if (!w.controller) return;
  RECT r;
  GetClientRect(w.hwnd, &r);
  w.controller->vtbl->put_Bounds(w.controller.get(), r);
}

void web_moved(WindowProcess& w) {
  if (w.controller) w.controller->vtbl->NotifyParentWindowPositionChanged(w.controller.get());
}

void web_visibility(WindowProcess& w, bool visible) {
  if (w.controller) w.controller->vtbl->put_IsVisible(w.controller.get(), visible);
}

void web_focus(WindowProcess& w) {
  if (w.controller) w.controller->vtbl->MoveFocus(w.controller.get(), wv2::kMoveFocusProgrammatic);
}

void close_web_view(WindowProcess& w) {
  ViewParts parts = take_view(w);
  close_parts(parts);
  w.web = WebState::unavailable;
}

}  // namespace mv::shell::win
