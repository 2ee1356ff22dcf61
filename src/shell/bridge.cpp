#include "bridge.hpp"

#include <QThread>

#include "app_scheme.hpp"

namespace mv::shell {

bool Bridge::page_is_app() const { return page_ && is_app_url(page_->url()); }

void Bridge::send_event(const QString& name, const QString& payload_json) {
  if (page_is_app()) emit event(name, payload_json);
}

void Bridge::invoke(int id, const QString& name, const QString& args_json) {
  // Checked per call: a panel page or any other origin shown in the same view
  // never reaches a command, even in the moment before the channel is detached.
  if (!page_is_app()) return;

  auto args = nlohmann::json::parse(args_json.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) {
    emit reply(id, false, QString::fromStdString(nlohmann::json("Los datos del comando no son JSON válido.").dump()));
    return;
  }
  QPointer<Bridge> self(this);
  mv::invoke(router_, env_, name.toStdString(), std::move(args), [self, id](Result<Answer> r) {
    const bool ok = r.ok();
    QString payload = QString::fromStdString(ok ? r.value().dump(-1, ' ', false, Answer::error_handler_t::replace)
                                                : Answer(r.error()).dump(-1, ' ', false, Answer::error_handler_t::replace));
    auto deliver = [self, id, ok, payload] {
      if (self) emit self->reply(id, ok, payload);
    };
    if (self && QThread::currentThread() == self->thread()) deliver();
    else if (self) QMetaObject::invokeMethod(self.data(), deliver, Qt::QueuedConnection);
  });
}

}  // namespace mv::shell
