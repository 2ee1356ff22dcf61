#include "page_bridge.hpp"

#include "shell/app_origin.hpp"

namespace mv::shell {

bool Bridge::page_is_app() const { return page_ && is_app_url(page_->url()); }

void Bridge::send_event(const QString& name, const QString& payload_json) {
  if (page_is_app()) emit event(name, payload_json);
}

void Bridge::send_reply(int id, bool ok, const QString& payload_json) {
  if (page_is_app()) emit reply(id, ok, payload_json);
}

void Bridge::invoke(int id, const QString& name, const QString& args_json) {
  // Checked per call: a panel page or any other origin shown in the same view
  // never reaches a command, even in the moment before the channel is detached.
  if (!page_is_app()) return;
  forward_(id, name, args_json);
}

}  // namespace mv::shell
