#pragma once
// What the app and its window process say to each other: one JSON object per
// line over the window's standard streams. The app sends orders, each named by
// "op"; the window sends reports, each named by "ev". Both window programs (Qt,
// and Win32 with WebView2), the app and the tests' stand-in window speak it
// through these records, so a field is spelt in one place only.
//
// The lines are what an installed version and its window already speak: a
// record encodes to exactly the object the hand-written senders wrote, and a
// field another version adds is ignored. A line that is not one of these
// messages decodes to a failure saying why; its receiver logs it and answers
// with an error (the one message never answered, so two ends can never keep
// answering each other's errors).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace mv::shell::wire {

// ---- The app's orders to the window ("op") ----

struct Open {  // load this address
  std::string url;
  bool operator==(const Open&) const = default;
};
// On screen, restored and in front
struct Show {
  bool operator==(const Show&) const = default;
};
struct Hide {
  bool operator==(const Hide&) const = default;
};
struct Minimize {
  bool operator==(const Minimize&) const = default;
};
struct Title {
  std::string text;
  bool operator==(const Title&) const = default;
};
// The answer to a page's call, by the number the window gave it in its invoke.
struct Reply {
  std::int64_t id = 0;
  bool ok = false;
  std::string payload;  // JSON text
  bool operator==(const Reply&) const = default;
};
// Something the page listens for.
struct Event {
  std::string name;
  std::string payload;  // JSON text
  bool operator==(const Event&) const = default;
};
// The script world: the page's own, or one of the window's that no page script sees.
enum class World { main, app };
struct RunJs {
  std::string script;
  World world = World::main;
  bool operator==(const RunJs&) const = default;
};
// For the web view's cookie store: a cookie in its Set-Cookie form, and the address it belongs to.
struct CookieSet {
  std::string cookie;
  std::string origin;
  bool operator==(const CookieSet&) const = default;
};
struct CookieDelete {
  std::string cookie;
  std::string origin;
  bool operator==(const CookieDelete&) const = default;
};
// Answered by a pong with the same id, from the window's UI thread.
struct Ping {
  std::uint64_t id = 0;
  bool operator==(const Ping&) const = default;
};
// Either way: the last line the other end sent was none of these messages.
struct Error {
  std::string detail;  // what was wrong with it, in Spanish
  bool operator==(const Error&) const = default;
};

using Order =
    std::variant<Open, Show, Hide, Minimize, Title, Reply, Event, RunJs, CookieSet, CookieDelete, Ping, Error>;

// ---- The window's reports to the app ("ev") ----

// A page's call: `id` is the window's number for it, `args` JSON text.
struct Invoke {
  std::int64_t id = 0;
  std::string name;
  std::string args;
  bool operator==(const Invoke&) const = default;
};
struct UrlChanged {  // "url": the address the view shows now
  std::string url;
  bool operator==(const UrlChanged&) const = default;
};
struct Loaded {  // the top frame finished loading
  std::string url;
  bool operator==(const Loaded&) const = default;
};
struct State {
  bool visible = false;
  bool minimized = false;
  bool operator==(const State&) const = default;
};
// The close button: the app decides what it does
struct Close {
  bool operator==(const Close&) const = default;
};
struct CookieAdded {
  std::string cookie;  // Set-Cookie form
  bool operator==(const CookieAdded&) const = default;
};
struct CookieRemoved {
  std::string cookie;
  bool operator==(const CookieRemoved&) const = default;
};
struct Pong {
  std::uint64_t id = 0;
  bool operator==(const Pong&) const = default;
};
// The window cannot show pages here (no web engine runtime): it shows its own message instead.
struct RuntimeMissing {
  std::string detail;
  bool operator==(const RuntimeMissing&) const = default;
};

using Report =
    std::variant<Invoke, UrlChanged, Loaded, State, Close, CookieAdded, CookieRemoved, Pong, RuntimeMissing, Error>;

// ---- Lines ----

// Why a line was no message of ours.
struct Failure {
  std::string detail;  // Spanish: what was wrong
  std::string type;    // the "op" or "ev" it gave, if it gave one
  // An invoke whose number could be read: the page waits for that answer, so
  // the call is refused rather than left open.
  std::optional<std::int64_t> call;
};

template <class Message>
struct Decoded {
  std::optional<Message> message;  // set when the line was one
  Failure failure;                 // otherwise
};

nlohmann::json encode(const Order& order);
nlohmann::json encode(const Report& report);
// Never throw: whatever the object holds, a message or a failure.
Decoded<Order> decode_order(const nlohmann::json& object);
Decoded<Report> decode_report(const nlohmann::json& object);

// The wire name of a message ("open", "invoke", ...).
const char* type_of(const Order& order);
const char* type_of(const Report& report);

}  // namespace mv::shell::wire
