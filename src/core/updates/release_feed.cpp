#include "core/updates/release_feed.hpp"

#include <algorithm>
#include <array>

#include "core/util/json_strict.hpp"

namespace mv {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  SemVer v{*ma, *mi, *pa, {}};
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      if (!identifier_chars(id) || (all_digits(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string &x = a.pre[i], &y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  return a.pre.size() <=> b.pre.size();
}

std::string expand_endpoint(std::string endpoint, const FeedTarget& t) {
  const std::array<std::pair<const char*, const std::string*>, 4> names{{{"current_version", &t.current_version},
                                                                         {"target", &t.target},
                                                                         {"arch", &t.arch},
                                                                         {"bundle_type", &t.bundle_type}}};
  auto replace_all = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = endpoint.find(from, at)) != std::string::npos; at += to.size())
      endpoint.replace(at, from.size(), to);
  };
  for (const auto& [name, value] : names) {
    replace_all(std::string("{{") + name + "}}", *value);
    for (const char* open : {"%7B%7B", "%7b%7b"})
      for (const char* close : {"%7D%7D", "%7d%7d"}) replace_all(std::string(open) + name + close, *value);
  }
  return endpoint;
}

namespace {

const nlohmann::json* member(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& obj, const char* name) {
  const auto* v = member(obj, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

Result<std::optional<Release>> parse_feed(std::string_view body, const FeedTarget& t) {
  auto doc = parse_json_strict(body);
  if (!doc || !doc->is_object()) return fail("la respuesta del servidor de actualizaciones no es un JSON válido");
  auto version = text_member(*doc, "version");
  if (!version) return fail("la respuesta del servidor de actualizaciones no tiene «version»");
  auto offered = parse_semver(*version);
  if (!offered) return fail("la versión «" + *version + "» del servidor de actualizaciones no es válida");
  auto running = parse_semver(t.current_version);
  if (!running) return fail("la versión de esta aplicación no es válida");
  if (compare(*offered, *running) != std::strong_ordering::greater) return std::optional<Release>{};

  Release r;
  r.version = *version;
  for (const char* name : {"notes", "pub_date"}) {
    const auto* v = member(*doc, name);
    if (v != nullptr && !v->is_null() && !v->is_string())
      return fail(std::string("«") + name + "» del servidor de actualizaciones no es un texto");
  }
  r.notes = text_member(*doc, "notes");
  r.pub_date = text_member(*doc, "pub_date");

  const nlohmann::json* entry = nullptr;
  if (const auto* platforms = member(*doc, "platforms"); platforms != nullptr && platforms->is_object()) {
    const std::string plain = t.target + "-" + t.arch;
    for (const std::string& key : {plain + "-" + t.bundle_type, plain}) {
      if (const auto* e = member(*platforms, key.c_str()); e != nullptr) {
        entry = e;
        break;
      }
    }
    if (entry == nullptr) return fail("la versión " + r.version + " no tiene instalador para " + plain);
  } else {
    entry = &*doc;
  }
  if (!entry->is_object()) return fail("la respuesta del servidor de actualizaciones no es válida");
  auto url = text_member(*entry, "url");
  auto signature = text_member(*entry, "signature");
  if (!url || !signature || url->empty() || signature->empty())
    return fail("la versión " + r.version + " no indica el instalador o su firma");
  r.url = *url;
  r.signature = *signature;
  return std::optional<Release>{std::move(r)};
}

}  // namespace mv
