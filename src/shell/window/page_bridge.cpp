/*
 * Lets one document at a time call the app. After open_for_document, the first well-formed key
 * given to hello becomes document_, and invoke accepts only that key until forget_document clears
 * it. Calls wait in calls_ under the window's own numbers until send_reply takes them out.
 */
#include "page_bridge.hpp"
#include "base/log_line.hpp"

#include <cstdio>
#include <string>

namespace mv::shell {

namespace {

// What a relay's key looks like: 16 random bytes in hex.
bool looks_like_key(const QString& key) {
  if (key.size() != 32) return false;
  for (QChar c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

void Bridge::open_for_document() { open_ = true; }

void Bridge::forget_document() {
  open_ = false;
  document_.clear();
}

void Bridge::hello(const QString& key) {
  if (!open_ || !document_.isEmpty() || !looks_like_key(key)) return refuse("un saludo fuera de tiempo");
  document_ = key;
}

void Bridge::invoke(const QString& key, int call, const QString& name, const QString& args_json) {
  if (document_.isEmpty() || key != document_) return refuse("una llamada de un documento que no es la página");
  const int id = next_id_++;
  // Stored before forwarding: the forwarder answers a too large call through send_reply at once,
  // which must find the entry.
  calls_[id] = Call{key, call};
  forward_(id, name, args_json);
}

void Bridge::send_reply(int id, bool ok, const QString& payload_json) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;
  const Call call = it->second;
  // Erased before the key check, so an answer for a departed document still frees its entry.
  calls_.erase(it);
  // The document that asked is gone: nobody else gets its answer.
  if (call.key != document_) return;
  emit reply(call.key, call.page_call, ok, payload_json);
}

void Bridge::send_event(const QString& name, const QString& payload_json) {
  if (has_document()) emit event(name, payload_json);
}

void Bridge::refuse(const char* why) {
  int held = 0;
  // Of five refusals in a burst, one is written; the first after the ten seconds adds "(y 4 más
  // antes)".
  if (!spend(refusals_, held)) return;
  const std::string more = held > 0 ? " (y " + std::to_string(held) + " más antes)" : "";
  log_line(kLogWindow, std::string("puente de comandos: se descartó ") + why + more);
}

}  // namespace mv::shell
