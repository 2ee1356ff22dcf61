#pragma once
// The Windows window process: one native window holding the WebView2 web view,
// started by the app when the window is first wanted. It speaks the window
// protocol over its standard streams (shell/common/window_protocol.hpp), as the
// Linux window process does: the app keeps every decision, this side does what
// it is told and reports what happens. A ping is answered from the UI thread,
// so the app knows this side still runs; runtime_missing goes once, when the
// web view cannot run here.
//
//   mv-cuentra-window --data <folder>
//
// Everything below runs on the UI thread, except the reader of the app's
// messages, which only fills the inbox.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "com.hpp"
#include "shell/common/window_protocol.hpp"
#include "webview2_runtime.hpp"

namespace mv::shell::win {

// Posted to the window: the inbox has something.
inline constexpr UINT kInboxMessage = WM_APP + 1;
// Posted to the window: work put off until the current web view event is over.
inline constexpr UINT kLaterMessage = WM_APP + 2;

// The message shown in place of the web view when it cannot run.
struct Notice {
  HWND title = nullptr;
  HWND text = nullptr;
  HWND address = nullptr;
  HWND button = nullptr;
  HWND status = nullptr;
  HFONT title_font = nullptr;
  HFONT text_font = nullptr;
  bool shown = false;
  NoticeText says;  // kept to lay it out again at a new scale
};

enum class WebState { starting, ready, unavailable };

// A change the app asked of the web view's cookie store.
struct CookieOrder {
  bool set = false;  // else a deletion
  std::string cookie;
  std::string origin;
};

// A page's call on its way to the app.
struct PendingCall {
  std::string doc;
  std::int64_t page_id = 0;
};

struct WindowProcess {
  // The line to the app.
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  std::thread reader;
  std::mutex inbox_lock;
  std::deque<wire::Decoded<wire::Order>> inbox;  // under inbox_lock
  bool inbox_ended = false;                      // under inbox_lock

  std::filesystem::path data_folder;
  std::filesystem::path state_file;  // .window-state.json
  std::filesystem::path ui_root;     // the client pages' files

  // The native window.
  HWND hwnd = nullptr;
  HICON icon_big = nullptr;
  HICON icon_small = nullptr;
  HBRUSH page_brush = nullptr;               // behind the pages while they load
  std::vector<std::function<void()>> later;  // see kLaterMessage
  bool maximize_on_first_show = false;
  bool shown_before = false;
  bool reported_visible = false;
  bool reported_minimized = false;

  Notice notice;
  bool unavailable_reported = false;

  // The web view.
  WebState web = WebState::starting;
  wv2::Ref<wv2::ICoreWebView2Environment> environment;
  wv2::Ref<wv2::ICoreWebView2Controller> controller;
  wv2::Ref<wv2::ICoreWebView2> view;
  wv2::Ref<wv2::ICoreWebView2CookieManager> cookie_manager;
  std::string wanted_url;                                               // the page the app last opened
  std::string shown_url;                                                // the page the view last showed
  std::vector<std::chrono::steady_clock::time_point> browser_restarts;  // after its process ended
  std::vector<CookieOrder> cookie_ops_waiting;                          // until the cookie store is there
  std::map<std::int64_t, PendingCall> calls;                            // by the number the app knows them by
  std::int64_t next_call = 1;
  std::map<std::string, std::string> known_cookies;  // cookie_key -> Set-Cookie line, as last reported
  bool cookies_listing = false;
  bool cookies_list_again = false;
};

// main.cpp
// False, and nothing sent, for a report longer than the app reads as one.
bool send(WindowProcess& w, const wire::Report& report);
void drain_inbox(WindowProcess& w);

// frame.cpp: the native window.
bool create_frame(WindowProcess& w, HINSTANCE instance);
void show_frame(WindowProcess& w);
void hide_frame(WindowProcess& w);
void minimize_frame(WindowProcess& w);
void set_frame_title(WindowProcess& w, const std::string& utf8);
void save_geometry(WindowProcess& w);
void destroy_frame(WindowProcess& w);
// Runs f on the UI thread once the current message is handled: the web view
// does not want to be navigated or closed from inside its own event handlers.
void later(WindowProcess& w, std::function<void()> f);

// notice.cpp: the runtime message.
void show_notice(WindowProcess& w, const NoticeText& text);
void hide_notice(WindowProcess& w);
void layout_notice(WindowProcess& w);
// A WM_COMMAND for the notice's button; true when it was one.
bool notice_command(WindowProcess& w, WPARAM wparam);
void release_notice(WindowProcess& w);

// web_view.cpp: the web view and the page bridge.
void start_web_view(WindowProcess& w);
void web_open(WindowProcess& w, const std::string& url);
void web_reply(WindowProcess& w, std::int64_t id, bool ok, const std::string& payload);
void web_event(WindowProcess& w, const std::string& name, const std::string& payload);
void web_run_js(WindowProcess& w, const std::string& script);
void web_cookie_op(WindowProcess& w, CookieOrder order);
void web_fit(WindowProcess& w);
void web_moved(WindowProcess& w);
void web_visibility(WindowProcess& w, bool visible);
void web_focus(WindowProcess& w);
void close_web_view(WindowProcess& w);

}  // namespace mv::shell::win
