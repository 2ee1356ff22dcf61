// A stand-in for the WebView2 runtime's client library
// (EBWebView\x64\EmbeddedBrowserWebView.dll), written against the window
// process's own declarations (webview2_abi.hpp), for driving the window process
// end to end where no runtime can be installed. Built twice: with the runtime's
// entry point, and without it (MV_FAKE_WITHOUT_ENTRY).
//
// The entry point first does what the real one does with its arguments before it
// can fail: it reads the environment options through their table (kept for the
// check program, fake_client_report). Then:
//   - without MV_FAKE_WEBVIEW_PORT_FILE in the environment, it answers as a
//     runtime whose browser files are missing ("file not found", at once);
//   - with it, it makes a scriptable runtime: an environment, controllers and
//     views whose events a test raises over a line of JSON requests on a
//     loopback TCP port (written to that file). It keeps the cookie store, what
//     the program posted to pages and evaluated in them, and every call the
//     program made. There is no browser engine: a "document" is the address the
//     view shows, its content whatever the program served for it.
// Every entry of a table the program has no business calling answers E_NOTIMPL
// and is noted as "unexpected slot N".
//
// The test's requests, one JSON object a line, answered with one a line:
//   {"do":"state"}                         the newest view: source, settings, bounds, ...
//   {"do":"calls","clear":bool}            the program's calls, in order
//   {"do":"navigate","uri","user":bool,"hold":bool}
//                                          a navigation the page or user starts; "hold"
//                                          stops it after NavigationStarting
//   {"do":"commit"}                        lets a held navigation go on
//   {"do":"message","source","json"}      a web message from a document of that address
//   {"do":"posts","clear":bool}            what the program posted to pages, and to which
//   {"do":"scripts","clear":bool}          what it had evaluated (ExecuteScript), and where
//   {"do":"request","uri","method"}       a request the page makes: the program's answer
//   {"do":"cookies"} / {"do":"page_cookie", cookie fields}   the store / a page's Set-Cookie
//   {"do":"fail","kind":N}                 a browser (0) or page (1, 2) process failure
//   {"do":"new_window","uri"}              a link asking for a new window
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview2_abi.hpp"

namespace {

using namespace mv::wv2;
using nlohmann::json;

// Filled by the entry point on each call that brings options, so the last such call wins; empty
// until then. fake_client_report hands out a pointer into this string, which holds only until the
// next such call replaces the text.
std::wstring g_report;

// Copies a string that a getter allocated and frees it, since the caller owns it under COM rules.
// A null shows as "(null)", which keeps it apart from an empty string in the report.
[[maybe_unused]] std::wstring take(LPWSTR s) {
  if (!s) return L"(null)";
  std::wstring out(s);
  CoTaskMemFree(s);
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) const wchar_t* fake_client_report() { return g_report.c_str(); }

#ifndef MV_FAKE_WITHOUT_ENTRY
namespace {

// Converts in two passes: the first call has no buffer and returns the size, the second fills it.
// Lengths are passed explicitly, so no terminator is counted: L"José" has 4 units and gives n = 5.
// Empty input returns early because the API treats a length of 0 as an error.
std::string utf8(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}
std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}
// Hands a string to the program in CoTaskMemAlloc memory, which the receiver must free with
// CoTaskMemFree. The extra unit is the terminator: "about:blank" has 11 units, so 24 bytes are
// copied.
HRESULT give(const std::wstring& s, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (s.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, s.c_str(), bytes);
  return S_OK;
}

// What calls answer once the browser process has "exited" or the controller has been closed.
const HRESULT kDead = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
constexpr std::int32_t kErrorHostNotResolved = 13;  // COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED
constexpr std::int32_t kErrorCanceled = 14;         // COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED
// Messages private to the pump window: the first says that the socket thread has queued requests,
// the second that completions are waiting in Runtime::later.
constexpr UINT kRequestMessage = WM_APP + 1;
constexpr UINT kLaterMessage = WM_APP + 2;

struct Runtime;
Runtime& rt();

// ---- objects: a table pointer, a reference count, the object's own data ----
// Objects are never freed: the stand-in lives as long as the process, and a
// reference the program drops too early must not crash a test that checks
// something else. The counts are kept for the state report.

void note(const std::string& call);

// One function is instantiated for each slot number, which is how the log can name the slot. A
// stub taking only the object pointer can stand in for any signature because on x64 the caller
// clears the stack; under 32-bit stdcall the callee would have to know the arguments.
template <std::size_t N>
HRESULT STDMETHODCALLTYPE unexpected(void*) {
  note("unexpected slot " + std::to_string(N));
  return E_NOTIMPL;
}
// Expands the indexes into function addresses: for a table of three entries it yields
// unexpected<0>, unexpected<1> and unexpected<2>, in that order.
template <std::size_t... I>
std::array<void*, sizeof...(I)> unexpected_table(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&unexpected<I>)...};
}
// A table whose every entry is "unexpected" until set.
template <class Vtbl>
Vtbl table_of_unexpected() {
  // Counts the entries by size, so 80 bytes make 10 slots on x64. This holds only while a table
  // struct contains nothing but function pointers, nested base tables included; any other field
  // would be overwritten with a stub address.
  constexpr std::size_t n = sizeof(Vtbl) / sizeof(void*);
  static const auto stubs = unexpected_table(std::make_index_sequence<n>());
  Vtbl t;
  std::memcpy(&t, stubs.data(), sizeof t);
  return t;
}

template <class Object>
ULONG STDMETHODCALLTYPE add_ref_any(Object* o) {
  return static_cast<ULONG>(InterlockedIncrement(&o->refs));
}
template <class Object>
ULONG STDMETHODCALLTYPE release_any(Object* o) {
  return static_cast<ULONG>(InterlockedDecrement(&o->refs));
}

// Fills the IUnknown entries of `t` for an Object answering the IIDs it lists.
template <class Object, class Vtbl>
void set_unknown(Vtbl& t) {
  // Each table begins with the three IUnknown entries, so they can be written through this view
  // whatever the rest looks like. The casts only turn the typed object pointer into void*, which
  // is passed the same way.
  auto* u = reinterpret_cast<UnknownSlots<void>*>(&t);
  u->QueryInterface = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, REFIID, void**)>(+[](Object* o, REFIID riid,
                                                                                               void** out) -> HRESULT {
    if (!out) return E_POINTER;
    // The object's own answers() decides which interfaces it admits to. An object has a single
    // table, so each accepted interface gets the same pointer, with one reference more that the
    // caller must release. A refusal also nulls the output, as COM requires.
    if (IsEqualIID(riid, IID_IUnknown) || o->answers(riid)) {
      InterlockedIncrement(&o->refs);
      *out = o;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  });
  u->AddRef = reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(&add_ref_any<Object>);
  u->Release = reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(&release_any<Object>);
}

// Handlers the program registered or handed over.
void invoke(Handler* h, void* a, void* b) {
  const auto* t = *reinterpret_cast<const HandlerVtbl<Handler, void*, void*>* const*>(h);
  t->Invoke(h, a, b);
}
void invoke_result(Handler* h, HRESULT code, void* b) {
  const auto* t = *reinterpret_cast<const HandlerVtbl<Handler, HRESULT, void*>* const*>(h);
  t->Invoke(h, code, b);
}
void add_ref(Handler* h) { (*reinterpret_cast<const AnyHandlerVtbl* const*>(h))->unknown.AddRef(h); }
void release(Handler* h) { (*reinterpret_cast<const AnyHandlerVtbl* const*>(h))->unknown.Release(h); }

struct Cookie {
  std::string name, value, domain, path = "/";
  // Exactly -1 is the mark that get_IsSession tests for.
  double expires = -1;  // a session cookie
  BOOL http_only = FALSE, secure = FALSE;
  std::int32_t same_site = kSameSiteLax;
};

// The BOOL fields are compared with FALSE so that the test gets JSON true or false and not
// numbers.
json cookie_json(const Cookie& c) {
  return {{"name", c.name},
          {"value", c.value},
          {"domain", c.domain},
          {"path", c.path},
          {"expires", c.expires},
          {"http_only", c.http_only != FALSE},
          {"secure", c.secure != FALSE},
          {"same_site", c.same_site}};
}

struct View;
struct Controller;

// The table pointer has to stay the first member, here and in the other objects: the program holds
// the object's address as an interface pointer and finds the table in its first word. The starting
// count of 1 is the creator's reference.
struct Environment {
  const ICoreWebView2EnvironmentVtbl* vtbl;
  LONG refs = 1;
  // Set when the test reports a browser process failure; from then on no controller can be created
  // from this environment.
  bool dead = false;
  bool answers(REFIID riid) { return IsEqualIID(riid, kIID_ICoreWebView2Environment); }
};

struct Response {
  const ICoreWebView2WebResourceResponseVtbl* vtbl;
  LONG refs = 1;
  int status = 0;
  std::string reason, headers, body;
  bool answers(REFIID) { return false; }
};

struct SettingsObject {
  const ICoreWebView2Settings3Vtbl* vtbl;
  LONG refs = 1;
  std::map<std::string, bool> values;
  bool answers(REFIID riid);
};

struct View {
  const ICoreWebView2_2Vtbl* vtbl;
  LONG refs = 1;
  Controller* controller = nullptr;
  Environment* environment = nullptr;
  SettingsObject* settings = nullptr;
  // Set by a browser process failure and never cleared. raise() then delivers nothing to this view
  // and its calls answer kDead, so the program has to build a new environment and controller to go
  // on.
  bool dead = false;
  // Keeps the previous address while a navigation is under way; commit() changes it together with
  // doc. The number tells two documents at the same address apart, for instance before and after a
  // reload.
  std::wstring source = L"about:blank";
  int doc = 0;                             // documents shown so far
  std::optional<std::wstring> navigating;  // started, not yet committed
  bool navigating_user = false;
  // The keys come from the names given to MV_FAKE_EVENT, and raise() must be called with exactly
  // the same text: a misspelt name finds an empty list and reaches nobody, without an error.
  std::map<std::string, std::vector<Handler*>> handlers;  // by event name
  std::vector<std::wstring> filters;
  std::vector<std::wstring> document_scripts;
  bool answers(REFIID riid) { return IsEqualIID(riid, kIID_ICoreWebView2) || IsEqualIID(riid, kIID_ICoreWebView2_2); }
};

struct Controller {
  const ICoreWebView2Controller2Vtbl* vtbl;
  LONG refs = 1;
  View* view = nullptr;
  HWND parent = nullptr;
  // Closing and browser failure are kept apart: Close sets only this flag and leaves view->dead as
  // it was.
  bool visible = true, closed = false;
  RECT bounds{};
  std::optional<Color> background;
  int focus_moves = 0;
  bool answers(REFIID riid) {
    return IsEqualIID(riid, kIID_ICoreWebView2Controller) || IsEqualIID(riid, kIID_ICoreWebView2Controller2);
  }
};

struct Runtime {
  HWND pump = nullptr;
  std::vector<std::string> calls;
  std::vector<std::function<void()>> later;
  std::vector<Environment*> environments;
  std::vector<Controller*> controllers;
  View* view = nullptr;  // the newest
  std::vector<Cookie> cookies;
  std::vector<json> posts, scripts;
  bool old_settings = false;  // a runtime before ICoreWebView2Settings3

  // Requests from the test, handed to the UI thread.
  std::mutex lock;
  std::condition_variable answered;
  std::deque<std::pair<json, json*>> requests;  // under lock; the answer goes to the pointer
  std::string port_file;
};

Runtime& rt() {
  static Runtime r;
  return r;
}

// Takes no lock, so it must run on the UI thread, which is where the program's calls and the
// pump's work arrive.
void note(const std::string& call) { rt().calls.push_back(call); }

// Completions come later, from the message loop, as the runtime's do.
void later(std::function<void()> f) {
  Runtime& r = rt();
  r.later.push_back(std::move(f));
  PostMessageW(r.pump, kLaterMessage, 0, 0);
}

bool SettingsObject::answers(REFIID riid) {
  static const IID settings2 = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  if (IsEqualIID(riid, kIID_ICoreWebView2Settings)) return true;
  // With old_settings only the first settings interface is admitted. QueryInterface for a newer
  // one then gives E_NOINTERFACE, and the program has to do without the accelerator key setting.
  if (rt().old_settings) return false;
  return IsEqualIID(riid, settings2) || IsEqualIID(riid, kIID_ICoreWebView2Settings3);
}

// ---- event arguments -------------------------------------------------------
template <class Vtbl>
struct Args {
  const Vtbl* vtbl;
  LONG refs = 1;
  bool answers(REFIID) { return false; }
};

struct StartingArgs : Args<ICoreWebView2NavigationStartingEventArgsVtbl> {
  std::wstring uri;
  // put_Cancel writes cancel while the handlers run; start_navigation reads it once raise() has
  // returned.
  BOOL user = FALSE, cancel = FALSE;
};
struct CompletedArgs : Args<ICoreWebView2NavigationCompletedEventArgsVtbl> {
  BOOL success = TRUE;
  std::int32_t status = 0;
};
struct MessageArgs : Args<ICoreWebView2WebMessageReceivedEventArgsVtbl> {
  std::wstring source, message;
};
struct RequestObject : Args<ICoreWebView2WebResourceRequestVtbl> {
  std::wstring uri, method;
};
struct ResourceArgs : Args<ICoreWebView2WebResourceRequestedEventArgsVtbl> {
  RequestObject* request = nullptr;
  // Stays null unless a handler calls put_Response, which is how an unanswered request is
  // recognised.
  Response* response = nullptr;
};
struct FailedArgs : Args<ICoreWebView2ProcessFailedEventArgsVtbl> {
  std::int32_t kind = 0;
};
struct NewWindowArgs : Args<ICoreWebView2NewWindowRequestedEventArgsVtbl> {
  std::wstring uri;
  BOOL handled = FALSE;
};
// Offers nothing beyond IUnknown. A handler that wants the new address asks the view for it, which
// works because commit() updates the source before it raises the event.
struct SourceArgs {
  const UnknownSlots<void>* vtbl;
  LONG refs = 1;
  bool answers(REFIID) { return false; }
};

// Builds one table for each combination of template arguments, on first use, and shares it among
// all objects made at that place. The order matters: stubs first, then IUnknown, then the caller's
// entries, since each step overwrites the one before. The entries must be lambdas without
// captures, because the table holds plain function pointers; they find their data through the
// object pointer.
template <class Object, class Vtbl, class Fill>
const Vtbl* make_table(Fill fill) {
  static Vtbl t = [&] {
    Vtbl v = table_of_unexpected<Vtbl>();
    set_unknown<Object>(v);
    fill(v);
    return v;
  }();
  return &t;
}

// Makes the arguments for NavigationStarting. The caller keeps the pointer and looks at cancel
// after raising the event.
StartingArgs* starting_args(const std::wstring& uri, bool user) {
  auto* a = new StartingArgs;
  a->vtbl = make_table<StartingArgs, ICoreWebView2NavigationStartingEventArgsVtbl>([](auto& t) {
    t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* p, LPWSTR* out) {
      return give(reinterpret_cast<StartingArgs*>(p)->uri, out);
    };
    t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* p, BOOL v) {
      reinterpret_cast<StartingArgs*>(p)->cancel = v;
      return S_OK;
    };
  });
  a->uri = uri;
  a->user = user;
  return a;
}

CompletedArgs* completed_args(bool success, std::int32_t status) {
  auto* a = new CompletedArgs;
  a->vtbl = make_table<CompletedArgs, ICoreWebView2NavigationCompletedEventArgsVtbl>([](auto& t) {
    t.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs* p, BOOL* out) {
      if (!out) return E_POINTER;
      *out = reinterpret_cast<CompletedArgs*>(p)->success;
      return S_OK;
    };
    t.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs* p, std::int32_t* out) {
      if (!out) return E_POINTER;
      *out = reinterpret_cast<CompletedArgs*>(p)->status;
      return S_OK;
    };
  });
  a->success = success;
  a->status = status;
  return a;
}

MessageArgs* message_args(const std::wstring& source, const std::wstring& message) {
  auto* a = new MessageArgs;
  a->vtbl = make_table<MessageArgs, ICoreWebView2WebMessageReceivedEventArgsVtbl>([](auto& t) {
    t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* out) {
      return give(reinterpret_cast<MessageArgs*>(p)->source, out);
    };
    t.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* out) {
      return give(reinterpret_cast<MessageArgs*>(p)->message, out);
    };
  });
  a->source = source;
  a->message = message;
  return a;
}

ResourceArgs* resource_args(const std::wstring& uri, const std::wstring& method) {
  auto* request = new RequestObject;
  request->vtbl = make_table<RequestObject, ICoreWebView2WebResourceRequestVtbl>([](auto& t) {
    t.get_Uri = [](ICoreWebView2WebResourceRequest* p, LPWSTR* out) {
      return give(reinterpret_cast<RequestObject*>(p)->uri, out);
    };
    t.get_Method = [](ICoreWebView2WebResourceRequest* p, LPWSTR* out) {
      return give(reinterpret_cast<RequestObject*>(p)->method, out);
    };
  });
  request->uri = uri;
  request->method = method;
  auto* a = new ResourceArgs;
  a->vtbl = make_table<ResourceArgs, ICoreWebView2WebResourceRequestedEventArgsVtbl>([](auto& t) {
    t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* p, ICoreWebView2WebResourceRequest** out) {
      if (!out) return E_POINTER;
      auto* self = reinterpret_cast<ResourceArgs*>(p);
      // The pointer handed out counts as a reference that the program must release.
      InterlockedIncrement(&self->request->refs);
      *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(self->request);
      return S_OK;
    };
    t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* p, ICoreWebView2WebResourceResponse* r) {
      auto* self = reinterpret_cast<ResourceArgs*>(p);
      self->response = reinterpret_cast<Response*>(r);
      if (r) InterlockedIncrement(&self->response->refs);
      return S_OK;
    };
  });
  a->request = request;
  return a;
}

FailedArgs* failed_args(std::int32_t kind) {
  auto* a = new FailedArgs;
  a->vtbl = make_table<FailedArgs, ICoreWebView2ProcessFailedEventArgsVtbl>([](auto& t) {
    t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* p, std::int32_t* out) {
      if (!out) return E_POINTER;
      *out = reinterpret_cast<FailedArgs*>(p)->kind;
      return S_OK;
    };
  });
  a->kind = kind;
  return a;
}

NewWindowArgs* new_window_args(const std::wstring& uri) {
  auto* a = new NewWindowArgs;
  a->vtbl = make_table<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgsVtbl>([](auto& t) {
    t.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* p, LPWSTR* out) {
      return give(reinterpret_cast<NewWindowArgs*>(p)->uri, out);
    };
    t.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL v) {
      reinterpret_cast<NewWindowArgs*>(p)->handled = v;
      return S_OK;
    };
  });
  a->uri = uri;
  return a;
}

void raise(View* v, const std::string& event, void* args) {
  // Handlers run before raise() returns, so callers can read from args what they decided. The
  // lookup with [] adds an empty entry for an event nobody registered, which the state report then
  // lists with 0 handlers.
  if (v->dead) return;
  // Iterating a copy keeps the loop valid when a handler's registration makes the list grow; the
  // new handler is first called for the next event.
  const auto handlers = v->handlers[event];  // a handler may register another
  for (Handler* h : handlers) invoke(h, v, args);
}

// ---- navigation ------------------------------------------------------------
// "https://host/*" style filters: a trailing * matches any rest.
bool filter_matches(const std::wstring& filter, const std::wstring& uri) {
  if (!filter.empty() && filter.back() == L'*')
    return uri.compare(0, filter.size() - 1, filter, 0, filter.size() - 1) == 0;
  return uri == filter;
}

// Three outcomes: not filtered means the program was never asked, filtered with a null response
// means it was asked and gave none, and otherwise the response is its answer.
struct Served {
  bool filtered = false;
  Response* response = nullptr;
};

// Asks the program for an address as the runtime would, but only if one of the view's filters
// covers it. The loop only sets a flag, so two matching filters still raise one event. The
// filter's resource context isn't stored and plays no part.
Served request_through_program(View* v, const std::wstring& uri, const std::wstring& method) {
  Served s;
  for (const auto& f : v->filters)
    if (filter_matches(f, uri)) s.filtered = true;
  if (!s.filtered) return s;
  ResourceArgs* args = resource_args(uri, method);
  raise(v, "WebResourceRequested", args);
  s.response = args->response;
  return s;
}

// Finishes the navigation that start_navigation left in v->navigating: fetches the content through
// the program, switches the document and raises the events. Does nothing when no navigation is
// pending or the view is dead.
void commit(View* v) {
  if (!v->navigating || v->dead) return;
  // Takes the address out before any handler runs. What handlers post from here on is logged with
  // no navigation under way, and a second commit finds nothing to do.
  const std::wstring uri = *std::exchange(v->navigating, std::nullopt);
  bool success = true;
  std::int32_t status = 0;
  const Served served = request_through_program(v, uri, L"GET");
  // A filtered address without an answer fails with kErrorHostNotResolved. An answer of 404 fails
  // too, but with status 0; an answer of 200 succeeds, and so does an address outside the filters.
  if (served.filtered && !served.response) {
    success = false;  // a name that never resolves, and nobody answered for it
    status = kErrorHostNotResolved;
  } else if (served.response && served.response->status >= 400) {
    success = false;
  }
  // The source changes before the events, so a handler that reads it sees the new address. A
  // failed navigation also becomes the current document and raises the count.
  v->source = uri;
  ++v->doc;
  note("document " + std::to_string(v->doc) + " " + utf8(uri));
  auto* changed = new SourceArgs;
  changed->vtbl = reinterpret_cast<const UnknownSlots<void>*>(make_table<SourceArgs, UnknownSlots<void>>([](auto&) {}));
  raise(v, "SourceChanged", changed);
  raise(v, "NavigationCompleted", completed_args(success, status));
}

// Answers whether the navigation was cancelled.
bool start_navigation(View* v, const std::wstring& uri, bool user, bool hold) {
  if (v->dead) return true;
  StartingArgs* args = starting_args(uri, user);
  raise(v, "NavigationStarting", args);
  // A cancelled navigation leaves source, doc and any navigation held earlier untouched; the
  // program hears of it through a NavigationCompleted without success.
  if (args->cancel) {
    note("cancelled " + utf8(uri));
    raise(v, "NavigationCompleted", completed_args(false, kErrorCanceled));
    return true;
  }
  // Replaces a navigation still being held, so only the latest one can be committed.
  v->navigating = uri;
  v->navigating_user = user;
  if (!hold) commit(v);
  return false;
}

// ---- cookies ---------------------------------------------------------------
struct CookieObject {
  const ICoreWebView2CookieVtbl* vtbl;
  LONG refs = 1;
  Cookie c;
  bool answers(REFIID) { return false; }
};
struct CookieListObject {
  const ICoreWebView2CookieListVtbl* vtbl;
  LONG refs = 1;
  std::vector<Cookie> items;
  bool answers(REFIID) { return false; }
};
struct CookieManagerObject {
  const ICoreWebView2CookieManagerVtbl* vtbl;
  LONG refs = 1;
  View* view = nullptr;
  bool answers(REFIID) { return false; }
};

// Wraps a copy of the cookie. Setters change that copy alone, and the store sees it only when the
// program passes the object to AddOrUpdateCookie.
CookieObject* cookie_object(const Cookie& c) {
  auto* o = new CookieObject;
  o->vtbl = make_table<CookieObject, ICoreWebView2CookieVtbl>([](auto& t) {
    using P = ICoreWebView2Cookie*;
    auto self = [](P p) -> Cookie& { return reinterpret_cast<CookieObject*>(p)->c; };
    // A static can be named inside the entries below without a capture; capturing self would stop
    // them from converting to function pointers.
    static decltype(self) of = self;
    t.get_Name = [](P p, LPWSTR* out) { return give(wide(of(p).name), out); };
    t.get_Value = [](P p, LPWSTR* out) { return give(wide(of(p).value), out); };
    t.get_Domain = [](P p, LPWSTR* out) { return give(wide(of(p).domain), out); };
    t.get_Path = [](P p, LPWSTR* out) { return give(wide(of(p).path), out); };
    t.get_Expires = [](P p, double* out) {
      *out = of(p).expires;
      return S_OK;
    };
    t.put_Expires = [](P p, double v) {
      of(p).expires = v;
      return S_OK;
    };
    t.get_IsHttpOnly = [](P p, BOOL* out) {
      *out = of(p).http_only;
      return S_OK;
    };
    t.put_IsHttpOnly = [](P p, BOOL v) {
      of(p).http_only = v;
      return S_OK;
    };
    t.get_SameSite = [](P p, std::int32_t* out) {
      *out = of(p).same_site;
      return S_OK;
    };
    t.put_SameSite = [](P p, std::int32_t v) {
      of(p).same_site = v;
      return S_OK;
    };
    t.get_IsSecure = [](P p, BOOL* out) {
      *out = of(p).secure;
      return S_OK;
    };
    t.put_IsSecure = [](P p, BOOL v) {
      of(p).secure = v;
      return S_OK;
    };
    t.get_IsSession = [](P p, BOOL* out) {
      *out = of(p).expires == -1;
      return S_OK;
    };
  });
  o->c = c;
  return o;
}

// A cookie is identified by name, domain and path together, compared as exact text. The same three
// replace the stored cookie in place; "sid" for one domain at "/" and at "/x" are two cookies, and
// so are domains that differ by a leading dot.
void store_cookie(const Cookie& c) {
  auto& all = rt().cookies;
  for (auto& k : all)
    if (k.name == c.name && k.domain == c.domain && k.path == c.path) {
      k = c;
      return;
    }
  all.push_back(c);
}

CookieManagerObject* cookie_manager(View* view) {
  auto* m = new CookieManagerObject;
  m->vtbl = make_table<CookieManagerObject, ICoreWebView2CookieManagerVtbl>([](auto& t) {
    using P = ICoreWebView2CookieManager*;
    t.CreateCookie = [](P, LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path, ICoreWebView2Cookie** out) {
      // Only the value may be null, and it then becomes an empty string. Nothing reaches the store
      // here: this just makes the object.
      if (!out || !name || !domain || !path) return E_INVALIDARG;
      Cookie c;
      c.name = utf8(name);
      c.value = value ? utf8(value) : "";
      c.domain = utf8(domain);
      c.path = utf8(path);
      note("CreateCookie " + c.name + " " + c.domain + " " + c.path);
      *out = reinterpret_cast<ICoreWebView2Cookie*>(cookie_object(c));
      return S_OK;
    };
    t.GetCookies = [](P p, LPCWSTR uri, Handler* done) {
      if (reinterpret_cast<CookieManagerObject*>(p)->view->dead) return kDead;
      note("GetCookies " + utf8(uri ? uri : L"(null)"));
      add_ref(done);
      later([done] {
        auto* list = new CookieListObject;
        list->vtbl = make_table<CookieListObject, ICoreWebView2CookieListVtbl>([](auto& lt) {
          lt.get_Count = [](ICoreWebView2CookieList* l, UINT* out) {
            *out = static_cast<UINT>(reinterpret_cast<CookieListObject*>(l)->items.size());
            return S_OK;
          };
          lt.GetValueAtIndex = [](ICoreWebView2CookieList* l, UINT i, ICoreWebView2Cookie** out) {
            auto& items = reinterpret_cast<CookieListObject*>(l)->items;
            if (i >= items.size()) return E_INVALIDARG;
            *out = reinterpret_cast<ICoreWebView2Cookie*>(cookie_object(items[i]));
            return S_OK;
          };
        });
        // Copied when the completion runs, not at the call, so cookies stored in between are
        // included. The list is the whole store: the address asked for goes into the call log but
        // doesn't narrow it.
        list->items = rt().cookies;
        invoke_result(done, S_OK, list);
        release(done);
      });
      return S_OK;
    };
    t.AddOrUpdateCookie = [](P, ICoreWebView2Cookie* c) {
      if (!c) return E_INVALIDARG;
      const Cookie& cookie = reinterpret_cast<CookieObject*>(c)->c;
      note("AddOrUpdateCookie " + cookie.name + "=" + cookie.value);
      store_cookie(cookie);
      return S_OK;
    };
    t.DeleteCookies = [](P, LPCWSTR name, LPCWSTR uri) {
      // Set by hand instead of left as a stub so that the log shows the name and address; the
      // answer is still E_NOTIMPL and the store doesn't change.
      note("DeleteCookies " + utf8(name ? name : L"") + " " + utf8(uri ? uri : L""));
      return E_NOTIMPL;
    };
    t.DeleteCookiesWithDomainAndPath = [](P, LPCWSTR name, LPCWSTR domain, LPCWSTR path) {
      const std::string n = utf8(name ? name : L""), d = utf8(domain ? domain : L""), pa = utf8(path ? path : L"");
      note("DeleteCookiesWithDomainAndPath " + n + " " + d + " " + pa);
      auto& all = rt().cookies;
      // All three must match exactly. When nothing matches the call still succeeds.
      std::erase_if(all, [&](const Cookie& k) { return k.name == n && k.domain == d && k.path == pa; });
      return S_OK;
    };
  });
  m->view = view;
  return m;
}

// ---- settings, view, controller, environment ---------------------------------
SettingsObject* settings_object() {
  auto* s = new SettingsObject;
  s->vtbl = make_table<SettingsObject, ICoreWebView2Settings3Vtbl>([](auto& t) {
    using P = ICoreWebView2Settings*;
// Generates a setter that stores the value under the setting's own name and logs it. The names
// must agree with the defaults listed below and with the key that the "message" request looks up,
// "IsWebMessageEnabled".
#define MV_FAKE_SETTING(name)                                         \
  t.base.put_##name = [](P p, BOOL v) {                               \
    reinterpret_cast<SettingsObject*>(p)->values[#name] = v != FALSE; \
    note("put_" #name " " + std::to_string(v != FALSE));              \
    return S_OK;                                                      \
  };
    MV_FAKE_SETTING(IsWebMessageEnabled)
    MV_FAKE_SETTING(IsStatusBarEnabled)
    MV_FAKE_SETTING(AreDevToolsEnabled)
    MV_FAKE_SETTING(AreDefaultContextMenusEnabled)
    MV_FAKE_SETTING(AreHostObjectsAllowed)
    MV_FAKE_SETTING(IsZoomControlEnabled)
#undef MV_FAKE_SETTING
    t.put_AreBrowserAcceleratorKeysEnabled = [](ICoreWebView2Settings3* p, BOOL v) {
      reinterpret_cast<SettingsObject*>(p)->values["AreBrowserAcceleratorKeysEnabled"] = v != FALSE;
      note("put_AreBrowserAcceleratorKeysEnabled " + std::to_string(v != FALSE));
      return S_OK;
    };
  });
  // The runtime's defaults.
  for (const char* name :
       {"IsWebMessageEnabled", "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
        "AreHostObjectsAllowed", "IsZoomControlEnabled", "AreBrowserAcceleratorKeysEnabled"})
    s->values[name] = true;
  return s;
}

View* view_object(Controller* controller, Environment* environment) {
  auto* v = new View;
  v->vtbl = make_table<View, ICoreWebView2_2Vtbl>([](auto& t) {
    using P = ICoreWebView2*;
    auto self = [](P p) { return reinterpret_cast<View*>(p); };
    static decltype(self) of = self;
    t.base.get_Settings = [](P p, ICoreWebView2Settings** out) {
      if (of(p)->dead) return kDead;
      // A view has one settings object for its whole life; every caller gets that one, so changes
      // made through any pointer show in the state report.
      InterlockedIncrement(&of(p)->settings->refs);
      *out = reinterpret_cast<ICoreWebView2Settings*>(of(p)->settings);
      return S_OK;
    };
    t.base.get_Source = [](P p, LPWSTR* out) {
      if (of(p)->dead) return kDead;
      return give(of(p)->source, out);
    };
    t.base.Navigate = [](P p, LPCWSTR uri) {
      if (of(p)->dead) return kDead;
      if (!uri) return E_INVALIDARG;
      note("Navigate " + utf8(uri));
      View* v = of(p);
      // The string is copied because the program's buffer may be gone by the time the queued work
      // runs. Navigate itself returns before NavigationStarting is raised.
      const std::wstring target(uri);
      later([v, target] { start_navigation(v, target, false, false); });
      return S_OK;
    };
// Generates the registration call for an event. The token is the list's length after adding, so
// the first handler gets 1 and the second 2. The reference taken here is kept, as the handler may
// be called for as long as the view is alive.
#define MV_FAKE_EVENT(name)                                    \
  t.base.add_##name = [](P p, Handler* h, EventToken* token) { \
    if (of(p)->dead) return kDead;                             \
    if (!h || !token) return E_POINTER;                        \
    add_ref(h);                                                \
    auto& list = of(p)->handlers[#name];                       \
    list.push_back(h);                                         \
    token->value = static_cast<std::int64_t>(list.size());     \
    note("add_" #name);                                        \
    return S_OK;                                               \
  };
    MV_FAKE_EVENT(NavigationStarting)
    MV_FAKE_EVENT(SourceChanged)
    MV_FAKE_EVENT(NavigationCompleted)
    MV_FAKE_EVENT(ProcessFailed)
    MV_FAKE_EVENT(WebMessageReceived)
    MV_FAKE_EVENT(NewWindowRequested)
    MV_FAKE_EVENT(WebResourceRequested)
#undef MV_FAKE_EVENT
    t.base.AddScriptToExecuteOnDocumentCreated = [](P p, LPCWSTR script, Handler* done) {
      if (of(p)->dead) return kDead;
      if (!script) return E_INVALIDARG;
      note("AddScriptToExecuteOnDocumentCreated");
      of(p)->document_scripts.push_back(script);
      // The id is the script's place in the list, starting at "1". The lambda below keeps its own
      // copy, so the pointer given to the handler is valid throughout the call. The script is
      // stored for the state report, not run.
      const std::wstring id = std::to_wstring(of(p)->document_scripts.size());
      if (done) {
        add_ref(done);
        later([done, id] {
          invoke_result(done, S_OK, const_cast<wchar_t*>(id.c_str()));
          release(done);
        });
      }
      return S_OK;
    };
    t.base.ExecuteScript = [](P p, LPCWSTR script, Handler* done) {
      View* v = of(p);
      if (v->dead) return kDead;
      if (!script) return E_INVALIDARG;
      note("ExecuteScript");
      // Records the document that was showing at the time of the call. Nothing is evaluated, and a
      // completion handler always receives "null", the JSON text for no value.
      rt().scripts.push_back({{"source", utf8(v->source)}, {"doc", v->doc}, {"script", utf8(script)}});
      if (done) {
        add_ref(done);
        later([done] {
          invoke_result(done, S_OK, const_cast<wchar_t*>(L"null"));
          release(done);
        });
      }
      return S_OK;
    };
    t.base.Reload = [](P p) {
      View* v = of(p);
      if (v->dead) return kDead;
      note("Reload");
      // The address is read when the work runs, so if another navigation commits in the meantime,
      // that newer document is the one reloaded.
      later([v] { start_navigation(v, v->source, false, false); });
      return S_OK;
    };
    t.base.PostWebMessageAsJson = [](P p, LPCWSTR message) {
      View* v = of(p);
      if (v->dead) return kDead;
      if (!message) return E_INVALIDARG;
      note("PostWebMessageAsJson");
      // The navigating field shows a message posted while a navigation was held, when the old
      // document is still the one that would receive it.
      rt().posts.push_back({{"source", utf8(v->source)},
                            {"doc", v->doc},
                            {"navigating", v->navigating ? json(utf8(*v->navigating)) : json()},
                            {"json", utf8(message)}});
      return S_OK;
    };
    t.base.AddWebResourceRequestedFilter = [](P p, LPCWSTR uri, std::int32_t context) {
      if (of(p)->dead) return kDead;
      if (!uri) return E_INVALIDARG;
      note("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
      of(p)->filters.push_back(uri);
      return S_OK;
    };
    t.get_CookieManager = [](ICoreWebView2_2* p, ICoreWebView2CookieManager** out) {
      View* v = reinterpret_cast<View*>(p);
      if (v->dead) return kDead;
      *out = reinterpret_cast<ICoreWebView2CookieManager*>(cookie_manager(v));
      return S_OK;
    };
  });
  v->controller = controller;
  v->environment = environment;
  v->settings = settings_object();
  return v;
}

Controller* controller_object(Environment* environment, HWND parent) {
  auto* c = new Controller;
  c->vtbl = make_table<Controller, ICoreWebView2Controller2Vtbl>([](auto& t) {
    using P = ICoreWebView2Controller*;
    auto self = [](P p) { return reinterpret_cast<Controller*>(p); };
    static decltype(self) of = self;
    // A controller is usable only while it isn't closed and its browser is alive. Bounds and focus
    // changes aren't logged as calls; the test reads them from the state report.
    auto usable = [](Controller* c) { return !c->closed && !c->view->dead; };
    static decltype(usable) alive = usable;
    t.base.put_IsVisible = [](P p, BOOL v) {
      if (!alive(of(p))) return kDead;
      of(p)->visible = v != FALSE;
      note("put_IsVisible " + std::to_string(v != FALSE));
      return S_OK;
    };
    t.base.put_Bounds = [](P p, RECT r) {
      if (!alive(of(p))) return kDead;
      of(p)->bounds = r;
      return S_OK;
    };
    t.base.MoveFocus = [](P p, std::int32_t) {
      if (!alive(of(p))) return kDead;
      ++of(p)->focus_moves;
      return S_OK;
    };
    t.base.NotifyParentWindowPositionChanged = [](P p) { return alive(of(p)) ? S_OK : kDead; };
    t.base.Close = [](P p) {
      if (of(p)->closed) return kDead;
      note("Close");
      of(p)->closed = true;
      return S_OK;
    };
    t.base.get_CoreWebView2 = [](P p, ICoreWebView2** out) {
      // Checks only for closing. After a browser failure the program still gets the view, whose
      // own calls then answer kDead.
      if (of(p)->closed) return kDead;
      InterlockedIncrement(&of(p)->view->refs);
      *out = reinterpret_cast<ICoreWebView2*>(of(p)->view);
      return S_OK;
    };
    t.put_DefaultBackgroundColor = [](ICoreWebView2Controller2* p, Color color) {
      reinterpret_cast<Controller*>(p)->background = color;
      return S_OK;
    };
  });
  c->parent = parent;
  // The view gets a pointer back to its controller, through which the state report reads
  // visibility, bounds and the parent window.
  c->view = view_object(c, environment);
  return c;
}

Environment* environment_object() {
  auto* e = new Environment;
  e->vtbl = make_table<Environment, ICoreWebView2EnvironmentVtbl>([](auto& t) {
    using P = ICoreWebView2Environment*;
    t.CreateCoreWebView2Controller = [](P p, HWND parent, Handler* done) {
      auto* env = reinterpret_cast<Environment*>(p);
      if (env->dead) return kDead;
      // Bad arguments are refused on the spot and nothing is queued, so the handler is never
      // called for them.
      if (!done || !IsWindow(parent)) return E_INVALIDARG;
      note("CreateCoreWebView2Controller");
      add_ref(done);
      later([env, parent, done] {
        Controller* c = controller_object(env, parent);
        // Registered before the handler runs, so the controller list and the newest view are
        // already up to date while the program sets its view up.
        rt().controllers.push_back(c);
        rt().view = c->view;
        invoke_result(done, S_OK, c);
        release(done);
      });
      return S_OK;
    };
    t.CreateWebResourceResponse = [](P, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                     ICoreWebView2WebResourceResponse** out) {
      if (!out) return E_POINTER;
      auto* r = new Response;
      r->vtbl = make_table<Response, ICoreWebView2WebResourceResponseVtbl>([](auto&) {});
      r->status = status;
      r->reason = utf8(reason ? reason : L"");
      r->headers = utf8(headers ? headers : L"");
      // Reads the stream from its current position to the end right away, in 4096-byte pieces, so
      // later use of the stream can't change the answer. A failed read ends the loop with what has
      // arrived so far; a null stream gives an empty body.
      if (content) {
        char chunk[4096];
        ULONG got = 0;
        while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) r->body.append(chunk, got);
      }
      *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(r);
      return S_OK;
    };
  });
  return e;
}

// ---- the test's requests -----------------------------------------------------
json handle(const json& q) {
  Runtime& r = rt();
  const std::string what = q.value("do", "");
  View* v = r.view;
  // Copies first and empties afterwards, so the answer still holds the entries being dropped.
  auto cleared = [&](std::vector<json>& list) {
    json out = list;
    if (q.value("clear", false)) list.clear();
    return out;
  };
  if (what == "calls") {
    json out = r.calls;
    if (q.value("clear", false)) r.calls.clear();
    return {{"calls", out}};
  }
  if (what == "posts") return {{"posts", cleared(r.posts)}};
  if (what == "scripts") return {{"scripts", cleared(r.scripts)}};
  if (what == "cookies") {
    json list = json::array();
    for (const Cookie& c : r.cookies) list.push_back(cookie_json(c));
    return {{"cookies", list}};
  }
  if (what == "page_cookie") {
    Cookie c;
    c.name = q.value("name", "");
    c.value = q.value("value", "");
    c.domain = q.value("domain", "");
    c.path = q.value("path", "/");
    c.http_only = q.value("http_only", false);
    c.secure = q.value("secure", false);
    // The fields not read from the request keep their defaults, so this is a session cookie with
    // same_site at kSameSiteLax.
    store_cookie(c);
    return {{"ok", true}};
  }
  json state = {{"environments", r.environments.size()}, {"controllers", r.controllers.size()}};
  // Before the first view exists, "state" still answers with the two counts, so a test can keep
  // asking until a view appears.
  if (!v) return what == "state" ? state : json{{"error", "no view yet"}};
  if (what == "state") {
    int closed = 0;
    for (Controller* c : r.controllers) closed += c->closed ? 1 : 0;
    json scripts = json::array();
    for (const auto& s : v->document_scripts) scripts.push_back(utf8(s));
    json filters = json::array();
    for (const auto& f : v->filters) filters.push_back(utf8(f));
    json settings = json::object();
    for (const auto& [k, value] : v->settings->values) settings[k] = value;
    state.update({{"source", utf8(v->source)},
                  {"doc", v->doc},
                  {"navigating", v->navigating ? json(utf8(*v->navigating)) : json()},
                  {"dead", v->dead},
                  {"closed", closed},
                  {"visible", v->controller->visible},
                  {"bounds",
                   {v->controller->bounds.left, v->controller->bounds.top, v->controller->bounds.right,
                    v->controller->bounds.bottom}},
                  {"parent_is_window", IsWindow(v->controller->parent) != FALSE},
                  {"background", v->controller->background
                                     ? json({v->controller->background->R, v->controller->background->G,
                                             v->controller->background->B})
                                     : json()},
                  {"focus_moves", v->controller->focus_moves},
                  {"settings", settings},
                  {"filters", filters},
                  {"document_scripts", scripts},
                  {"handlers", [&] {
                     json h = json::object();
                     for (const auto& [name, list] : v->handlers) h[name] = list.size();
                     return h;
                   }()}});
    return state;
  }
  if (what == "navigate") {
    // Counts as started by the user unless told otherwise. With "hold", the source in the answer
    // is still the old address, since nothing has been committed.
    const bool cancelled = start_navigation(v, wide(q.value("uri", "")), q.value("user", true), q.value("hold", false));
    return {{"cancelled", cancelled}, {"source", utf8(v->source)}};
  }
  if (what == "commit") {
    if (!v->navigating) return {{"error", "no navigation under way"}};
    commit(v);
    return {{"source", utf8(v->source)}, {"doc", v->doc}};
  }
  if (what == "message") {
    // The runtime hands on messages only while web messages are enabled.
    if (!v->settings->values["IsWebMessageEnabled"] || v->dead) return {{"delivered", false}};
    // The source is whatever the test names and need not be the view's address, so messages from a
    // foreign document can be tried. The handlers have finished by the time "delivered" is
    // answered.
    raise(v, "WebMessageReceived", message_args(wide(q.value("source", "")), wide(q.value("json", ""))));
    return {{"delivered", true}};
  }
  if (what == "request") {
    // Fetches as a page would, without navigating: source and doc stay as they are.
    const Served s = request_through_program(v, wide(q.value("uri", "")), wide(q.value("method", "GET")));
    if (!s.filtered) return {{"filtered", false}};
    if (!s.response) return {{"filtered", true}, {"answered", false}};
    return {{"filtered", true},
            {"answered", true},
            {"status", s.response->status},
            {"reason", s.response->reason},
            {"headers", s.response->headers},
            {"body", s.response->body}};
  }
  if (what == "fail") {
    const std::int32_t kind = q.value("kind", 0);
    if (kind == kBrowserProcessExited) {
      // Every object of the browser is gone; the program hears of it once per view.
      std::vector<View*> views;
      for (Controller* c : r.controllers)
        if (!c->view->dead) views.push_back(c->view);
      // The events must go out before the views are marked dead, because raise() skips dead views.
      // Views that died in an earlier failure were left out above and don't hear of it twice.
      for (View* each : views) raise(each, "ProcessFailed", failed_args(kind));
      for (View* each : views) each->dead = true;
      for (Environment* e : r.environments) e->dead = true;
    } else {
      // Other kinds reach only the newest view, and no object is marked dead.
      raise(v, "ProcessFailed", failed_args(kind));
    }
    return {{"ok", true}};
  }
  if (what == "new_window") {
    NewWindowArgs* a = new_window_args(wide(q.value("uri", "")));
    raise(v, "NewWindowRequested", a);
    return {{"handled", a->handled != FALSE}};
  }
  return {{"error", "unknown request " + what}};
}

// Runs on the thread that created the pump window, the one on which the program first called the
// entry point. Both the completions and the test's requests pass through here, so program code is
// never called from the socket thread.
LRESULT CALLBACK pump_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Runtime& r = rt();
  if (message == kLaterMessage) {
    std::vector<std::function<void()>> work;
    // Taking the whole list first lets callbacks queue more work without disturbing the loop; that
    // work waits for its own message. If three calls were queued, the first message runs all three
    // and the other two find an empty list.
    work.swap(r.later);
    for (auto& f : work) f();
    return 0;
  }
  if (message == kRequestMessage) {
    std::deque<std::pair<json, json*>> requests;
    {
      // Locked only for the swap, so the program's handlers don't run while the lock is held.
      std::lock_guard lock(r.lock);
      requests.swap(r.requests);
    }
    for (auto& [q, answer] : requests) {
      json a;
      // An exception has to become an answer: the socket thread waits until its answer is no
      // longer null, so without one the test would hang.
      try {
        a = handle(q);
      } catch (const json::exception& e) {
        a = {{"error", e.what()}};
      }
      std::lock_guard lock(r.lock);
      *answer = std::move(a);
    }
    r.answered.notify_all();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The test's line: one client at a time, one request a line.
DWORD WINAPI serve(void*) {
  Runtime& r = rt();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one, and getsockname then writes it back
  // into at. Binding to the loopback address keeps the line within this machine.
  int length = sizeof at;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    return 1;
  {
    const std::wstring file = wide(r.port_file);
    // Written under another name and then moved into place, so a test waiting for the port file
    // never finds it half written.
    const std::wstring partial = file + L".part";
    FILE* f = _wfopen(partial.c_str(), L"w");
    if (!f) return 1;
    std::fprintf(f, "%u\n", ntohs(at.sin_port));
    std::fclose(f);
    MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  for (;;) {
    SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    std::string buffer;
    char chunk[4096];
    int got = 0;
    while ((got = recv(client, chunk, sizeof chunk, 0)) > 0) {
      // TCP doesn't keep lines together: one recv may bring part of a line or several. Complete
      // lines are taken off the front and the remainder waits for the next piece.
      buffer.append(chunk, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = buffer.find('\n')) != std::string::npos) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        json answer;
        // With exceptions turned off, malformed text gives a value that isn't an object, so it
        // gets the error answer just as a bare number would.
        json q = json::parse(line, nullptr, false);
        if (!q.is_object()) {
          answer = {{"error", "not a JSON object"}};
        } else {
          // The queue holds a pointer to the local answer, which stays valid because this thread
          // doesn't go on until the UI thread has filled it. wait() lets go of the lock meanwhile;
          // a null answer means not done yet.
          std::unique_lock lock(r.lock);
          r.requests.emplace_back(std::move(q), &answer);
          PostMessageW(r.pump, kRequestMessage, 0, 0);
          r.answered.wait(lock, [&] { return !answer.is_null(); });
        }
        // Line breaks inside strings are escaped, so an answer is always a single line. Bytes that
        // aren't valid UTF-8, possible in a served body, are replaced instead of making dump
        // throw.
        const std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        send(client, text.data(), static_cast<int>(text.size()), 0);
      }
    }
    closesocket(client);
  }
}

void start_scripting(const std::string& port_file) {
  Runtime& r = rt();
  // A second environment reuses the window, the socket and the first port file.
  if (r.pump) return;
  r.port_file = port_file;
  // Asked without a buffer, the call returns the size needed, or 0 if the variable doesn't exist,
  // so any value switches this on, even "0".
  r.old_settings = GetEnvironmentVariableW(L"MV_FAKE_WEBVIEW_OLD_SETTINGS", nullptr, 0) > 0;
  WNDCLASSW cls{};
  cls.lpfnWndProc = pump_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"MvFakeWebViewPump";
  RegisterClassW(&cls);
  // A message-only window: never shown, it exists to bring work to the creating thread's message
  // loop. It must exist before the socket thread starts, since that thread posts to it.
  r.pump = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
  // Never joined: it serves the test until the process ends.
  HANDLE thread = CreateThread(nullptr, 0, serve, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
}

std::optional<std::string> environment_text(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  // A missing or empty variable gives 0, and one that doesn't fit gives the size needed; both
  // count as not set. The longest value accepted has 1023 characters.
  if (n == 0 || n >= 1024) return std::nullopt;
  return utf8(std::wstring_view(value, n));
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running, std::int32_t runtime_kind, PCWSTR user_data,
                                                IUnknown* options, Handler* completed) {
  if (!completed) return E_POINTER;
  if (options) {
    auto* o = reinterpret_cast<EnvironmentOptions*>(options);
    const auto* table = *reinterpret_cast<const ICoreWebView2EnvironmentOptionsVtbl* const*>(o);
    LPWSTR language = nullptr, target = nullptr, arguments = nullptr;
    table->get_Language(o, &language);
    table->get_TargetCompatibleBrowserVersion(o, &target);
    table->get_AdditionalBrowserArguments(o, &arguments);
    void* same = nullptr;
    // Two probes of the program's QueryInterface: its own interface should be accepted, and the
    // reference gained is given back; an unrelated one should be refused with E_NOINTERFACE and a
    // null pointer. The report shows both results.
    const HRESULT as_options = table->unknown.QueryInterface(o, kIID_ICoreWebView2EnvironmentOptions, &same);
    if (same) table->unknown.Release(o);
    void* other = nullptr;
    const HRESULT as_other = table->unknown.QueryInterface(o, kIID_ICoreWebView2, &other);
    g_report = L"check=" + std::to_wstring(check_running ? 1 : 0) + L";kind=" + std::to_wstring(runtime_kind) +
               L";data=" + (user_data ? user_data : L"(null)") + L";language=" + take(language) + L";target=" +
               take(target) + L";arguments=" + take(arguments) + L";options=" + (as_options == S_OK ? L"yes" : L"no") +
               L";other=" + (as_other == E_NOINTERFACE && !other ? L"refused" : L"accepted");
  }
  const auto port_file = environment_text(L"MV_FAKE_WEBVIEW_PORT_FILE");
  if (!port_file) {
    // The failure travels through the handler while the call itself returns S_OK. The handler runs
    // before this function returns, so no extra reference is needed.
    invoke_result(completed, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    return S_OK;
  }
  start_scripting(*port_file);
  note("CreateWebViewEnvironmentWithOptionsInternal");
  // Unlike the answer above, this one comes from the message loop after the call has returned, so
  // the handler must be kept alive until then.
  add_ref(completed);
  later([completed] {
    Environment* e = environment_object();
    rt().environments.push_back(e);
    invoke_result(completed, S_OK, e);
    release(completed);
  });
  return S_OK;
}
#endif

#ifndef MV_FAKE_WITHOUT_ENTRY
// What the program called up to its end (closing the view as it ends among
// them), for the test to read once the process is gone: <port file>.calls.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  Runtime& r = rt();
  // port_file is set only by start_scripting, so a run without scripting writes no file.
  if (reason == DLL_PROCESS_DETACH && !r.port_file.empty()) {
    if (FILE* f = _wfopen((wide(r.port_file) + L".calls").c_str(), L"w")) {
      for (const auto& call : r.calls) std::fprintf(f, "%s\n", call.c_str());
      std::fclose(f);
    }
  }
  return TRUE;
}
#else
// Without the entry point there is no Runtime and no call log, so there is nothing to write at the
// end.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
