#pragma once
// The page's way into the command router, over QWebChannel. Replies and events
// travel as JSON text so nothing is lost in QVariant conversions.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>

#include "core/commands/commands.hpp"

namespace mv::shell {

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(CommandRouter& router, CommandEnv& env, QObject* parent = nullptr)
      : QObject(parent), router_(router), env_(env) {}
  void set_page(QWebEnginePage* page) { page_ = page; }

  // Sends an event to the client pages, if they are what the view shows now.
  void send_event(const QString& name, const QString& payload_json);

 public slots:
  // Every call gets exactly one `reply`: the result, or the Spanish error text.
  void invoke(int id, const QString& name, const QString& args_json);

 signals:
  void reply(int id, bool ok, const QString& payload_json);
  void event(const QString& name, const QString& payload_json);

 private:
  bool page_is_app() const;
  CommandRouter& router_;
  CommandEnv& env_;
  QPointer<QWebEnginePage> page_;
};

}  // namespace mv::shell
