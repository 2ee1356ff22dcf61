/*
 * Translates between message records and JSON objects from one table of names and one list of
 * fields per record. Writing visits the variant and runs the record's field list with a visitor
 * that stores values; reading finds the record whose name matches the tag and runs the same list
 * with a visitor that checks and loads them. A new message therefore needs its place in a variant,
 * a name and a field list, and both directions follow. Reading reports problems as text in the
 * result.
 */
#include "window_protocol.hpp"

#include <limits>
#include <type_traits>

#include "base/overloaded.hpp"

namespace mv::shell::wire {

using nlohmann::json;

namespace {

// ---- Each message's name and fields, once ----

template <class T>
struct Spelling;
// The primary template is only declared, so a variant member without a name here fails to compile
// instead of going out unnamed.
#define MV_WIRE_NAME(T, text)                 \
  template <>                                 \
  struct Spelling<T> {                        \
    static constexpr const char* name = text; \
  }
MV_WIRE_NAME(Open, "open");
MV_WIRE_NAME(Show, "show");
MV_WIRE_NAME(Hide, "hide");
MV_WIRE_NAME(Minimize, "minimize");
MV_WIRE_NAME(Title, "title");
MV_WIRE_NAME(Reply, "reply");
MV_WIRE_NAME(Event, "event");
MV_WIRE_NAME(RunJs, "run_js");
MV_WIRE_NAME(CookieSet, "cookie_set");
MV_WIRE_NAME(CookieDelete, "cookie_delete");
MV_WIRE_NAME(Ping, "ping");
MV_WIRE_NAME(Error, "error");
MV_WIRE_NAME(Invoke, "invoke");
MV_WIRE_NAME(UrlChanged, "url");
MV_WIRE_NAME(Loaded, "loaded");
MV_WIRE_NAME(State, "state");
MV_WIRE_NAME(Close, "close");
MV_WIRE_NAME(CookieAdded, "cookie_added");
MV_WIRE_NAME(CookieRemoved, "cookie_removed");
MV_WIRE_NAME(Pong, "pong");
MV_WIRE_NAME(RuntimeMissing, "runtime_missing");
#undef MV_WIRE_NAME

const char* world_name(World w) { return w == World::app ? "app" : "main"; }

// The fields of each record: `f(key, member)` for each, in both directions.
// clang-format off
template <class F> void fields(Open& m, F&& f) { f("url", m.url); }
template <class F> void fields(Show&, F&&) {}
template <class F> void fields(Hide&, F&&) {}
template <class F> void fields(Minimize&, F&&) {}
template <class F> void fields(Title& m, F&& f) { f("text", m.text); }
template <class F> void fields(Reply& m, F&& f) { f("id", m.id), f("ok", m.ok), f("payload", m.payload); }
template <class F> void fields(Event& m, F&& f) { f("name", m.name), f("payload", m.payload); }
template <class F> void fields(RunJs& m, F&& f) { f("script", m.script), f("world", m.world); }
template <class F> void fields(CookieSet& m, F&& f) { f("cookie", m.cookie), f("origin", m.origin); }
template <class F> void fields(CookieDelete& m, F&& f) { f("cookie", m.cookie), f("origin", m.origin); }
template <class F> void fields(Ping& m, F&& f) { f("id", m.id); }
template <class F> void fields(Error& m, F&& f) { f("detail", m.detail); }
template <class F> void fields(Invoke& m, F&& f) { f("id", m.id), f("name", m.name), f("args", m.args); }
template <class F> void fields(UrlChanged& m, F&& f) { f("url", m.url); }
template <class F> void fields(Loaded& m, F&& f) { f("url", m.url); }
template <class F> void fields(State& m, F&& f) { f("visible", m.visible), f("minimized", m.minimized); }
template <class F> void fields(Close&, F&&) {}
template <class F> void fields(CookieAdded& m, F&& f) { f("cookie", m.cookie); }
template <class F> void fields(CookieRemoved& m, F&& f) { f("cookie", m.cookie); }
template <class F> void fields(Pong& m, F&& f) { f("id", m.id); }
template <class F> void fields(RuntimeMissing& m, F&& f) { f("detail", m.detail); }
// clang-format on

// ---- Writing ----

template <class T>
json encode_as(const char* tag, T message) {
  // The tag tells the direction: the same Error record becomes "op":"error" from the app and
  // "ev":"error" from the window. The message is taken by value because the field lists need a
  // non-const reference.
  json out = {{tag, Spelling<T>::name}};
  fields(message, Overloaded{
                      [&](const char* key, World w) { out[key] = world_name(w); },
                      [&](const char* key, const auto& value) { out[key] = value; },
                  });
  return out;
}

// ---- Reading ----

// Reads the fields of one message; the first one missing or of the wrong type
// is what the failure says.
struct FieldReader {
  // Both references must outlive the reader, which is why callers keep the type in a named string.
  const json& object;
  const std::string& type;
  std::string problem;

  const json* find(const char* key) {
    // Once a problem is set, later fields are skipped, so the first one in the field list's order
    // is reported.
    if (!problem.empty()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) {
      problem = "a «" + type + "» le falta «" + key + "»";
      return nullptr;
    }
    return &*it;
  }
  void wrong(const char* key, const char* what) { problem = "en «" + type + "», «" + key + "» no es " + what; }

  void operator()(const char* key, std::string& out) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_string()) out = v->get<std::string>();
    else wrong(key, "un texto");
  }
  void operator()(const char* key, bool& out) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_boolean()) out = v->get<bool>();
    else wrong(key, "verdadero ni falso");
  }
  void operator()(const char* key, std::int64_t& out) {
    const json* v = find(key);
    if (!v) return;
    // The library counts unsigned numbers as integers too, and its parser stores non-negative ones
    // as unsigned. They are bounded first: 9223372036854775808 is refused instead of wrapping to a
    // negative number.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    else if (v->is_number_integer() && !v->is_number_unsigned()) out = v->get<std::int64_t>();
    else wrong(key, "un número entero");
  }
  void operator()(const char* key, std::uint64_t& out) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_number_unsigned()) out = v->get<std::uint64_t>();
    else if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
      out = static_cast<std::uint64_t>(v->get<std::int64_t>());
    else wrong(key, "un número entero positivo");
  }
  void operator()(const char* key, World& out) {
    const json* v = find(key);
    if (!v) return;
    // Comparing with a value of another JSON type is simply false, so a number here ends as a
    // problem and does not throw.
    if (*v == "main") out = World::main;
    else if (*v == "app") out = World::app;
    else wrong(key, "«main» ni «app»");
  }
};

// A name from the other end, as a failure repeats it: never more than a few
// dozen bytes, cut between characters.
std::string quoted_name(const std::string& name) {
  // The limit counts bytes, and the cut steps back while it would fall on a UTF-8 continuation
  // byte. With 39 ASCII letters and then a two-byte "é", byte 40 is a continuation, so the cut
  // moves to 39 and drops the whole letter.
  constexpr std::size_t kLongest = 40;
  if (name.size() <= kLongest) return name;
  std::size_t end = kLongest;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end) + "…";
}

template <class Message, class T>
bool try_decode(const json& object, const std::string& type, Decoded<Message>& out) {
  // The result says whether the name matched, not whether the fields were good: a bad "open" still
  // returns true, with its problem in the failure.
  if (type != Spelling<T>::name) return false;
  T message{};
  FieldReader read{object, type, {}};
  fields(message, read);
  // The record moves into the result only when all its fields were read, so a half-filled message
  // never gets out.
  if (read.problem.empty()) out.message = std::move(message);
  else out.failure.detail = read.problem;
  return true;
}

template <class Message>
struct Decoder;
template <class... T>
struct Decoder<std::variant<T...>> {
  static Decoded<std::variant<T...>> decode(const json& object, const char* tag, const char* kind,
                                            const char* unknown) {
    Decoded<std::variant<T...>> out;
    if (!object.is_object()) {
      out.failure.detail = "no es un objeto JSON";
      return out;
    }
    auto it = object.find(tag);
    if (it == object.end() || !it->is_string()) {
      out.failure.detail = std::string("no dice qué ") + kind + " es (le falta «" + tag + "»)";
      return out;
    }
    const std::string& type = it->template get_ref<const std::string&>();
    // The fold tries the variant's types in order and stops at the first name that matches. Only
    // when none does is the type called unknown, so a field problem already noted is not
    // overwritten.
    if (!(try_decode<std::variant<T...>, T>(object, type, out) || ...))
      out.failure.detail = std::string(unknown) + ": «" + quoted_name(type) + "»";
    // Set after a successful decode too, so callers must test the message, not the type, to know
    // how it went.
    out.failure.type = quoted_name(type);
    return out;
  }
};

// The number of a page's call, when an invoke that fails to decode still has one.
std::optional<std::int64_t> call_number(const json& object) {
  // Reads only the id, whatever else is wrong. An invoke with id 7 but no name fails to decode,
  // yet gives 7 here; with the id missing or not an integer there is no number.
  Invoke probe;
  const std::string type = Spelling<Invoke>::name;
  FieldReader read{object, type, {}};
  read("id", probe.id);
  if (!read.problem.empty()) return std::nullopt;
  return probe.id;
}

}  // namespace

json encode(const Order& order) {
  return std::visit([](const auto& m) { return encode_as("op", m); }, order);
}

json encode(const Report& report) {
  return std::visit([](const auto& m) { return encode_as("ev", m); }, report);
}

Decoded<Order> decode_order(const json& object) {
  return Decoder<Order>::decode(object, "op", "orden", "orden desconocida");
}

Decoded<Report> decode_report(const json& object) {
  Decoded<Report> out = Decoder<Report>::decode(object, "ev", "aviso", "aviso desconocido");
  // Without this number the page's call could not be matched to a refusal.
  if (!out.message && out.failure.type == Spelling<Invoke>::name) out.failure.call = call_number(object);
  return out;
}

const char* type_of(const Order& order) {
  // The visitor receives a const reference, so the type must be decayed to find its name.
  return std::visit([](const auto& m) { return Spelling<std::decay_t<decltype(m)>>::name; }, order);
}

const char* type_of(const Report& report) {
  return std::visit([](const auto& m) { return Spelling<std::decay_t<decltype(m)>>::name; }, report);
}

}  // namespace mv::shell::wire
