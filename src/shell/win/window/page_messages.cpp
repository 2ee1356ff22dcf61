/*
 * Turns web message text from a page into a PageCall, and the app's answers and events into JSON
 * text for the page. Arguments and payloads travel as strings holding JSON and are not parsed
 * here, so broken JSON inside them passes through unnoticed.
 */
#include "page_messages.hpp"

#include <nlohmann/json.hpp>

namespace mv::shell::win {

using nlohmann::json;

std::optional<PageCall> parse_page_call(std::string_view message_json) {
  const json m = json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  if (!m.is_object()) return std::nullopt;
  auto text = [&](const char* k) -> const json* {
    auto it = m.find(k);
    // Points into m, so the fields stay valid only while m lives.
    return it != m.end() && it->is_string() ? &*it : nullptr;
  };
  const json* t = text("t");
  const json* doc = text("doc");
  const json* name = text("name");
  const json* args = text("args");
  auto id = m.find("id");
  // An id such as 7.0 or "7" is refused: it must be written as an integer.
  if (!t || *t != "invoke" || !doc || !name || !args || id == m.end() || !id->is_number_integer()) return std::nullopt;
  return PageCall{doc->get<std::string>(), id->get<std::int64_t>(), name->get<std::string>(), args->get<std::string>()};
}

std::string page_reply(const std::string& doc, std::int64_t id, bool ok, const std::string& payload) {
  // Invalid UTF-8 in the payload becomes the replacement character; the default handler would
  // throw instead.
  return json{{"t", "reply"}, {"doc", doc}, {"id", id}, {"ok", ok}, {"payload", payload}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

std::string page_event(const std::string& name, const std::string& payload) {
  return json{{"t", "event"}, {"name", name}, {"payload", payload}}.dump(-1, ' ', false,
                                                                         json::error_handler_t::replace);
}

}  // namespace mv::shell::win
