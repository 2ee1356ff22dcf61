#pragma once
// What the client pages and the window say to each other over WebView2's web
// messages (window.chrome.webview.postMessage one way, PostWebMessageAsJson the
// other). Each document of the pages marks its calls with a token of its own,
// so an answer meant for a page that has since been replaced (reloaded, or left
// and come back to) never reaches its successor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::shell::win {

struct PageCall {
  std::string doc;   // the calling document's token
  std::int64_t id;   // the page's own number for the call
  std::string name;  // command name
  std::string args;  // the arguments as JSON text
};

// A call from a page ({"t":"invoke","doc":..,"id":..,"name":..,"args":"{...}"}),
// or nothing when the message is anything else.
std::optional<PageCall> parse_page_call(std::string_view message_json);
// The answer to a call: payload is JSON text (the result, or the error text as a JSON string).
std::string page_reply(const std::string& doc, std::int64_t id, bool ok, const std::string& payload);
// An event from the app: payload is JSON text.
std::string page_event(const std::string& name, const std::string& payload);

}  // namespace mv::shell::win
