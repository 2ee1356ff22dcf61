#pragma once
// The page's way to the app's commands, over QWebChannel. Calls go on to the
// app as they are; replies and events travel as JSON text, so nothing is lost
// in QVariant conversions.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>

namespace mv::shell {

class Bridge : public QObject {
  Q_OBJECT
 public:
  using Forward = std::function<void(int id, const QString& name, const QString& args_json)>;
  Bridge(Forward forward, QObject* parent = nullptr) : QObject(parent), forward_(std::move(forward)) {}
  void set_page(QWebEnginePage* page) { page_ = page; }

  // Both reach the page only while it is the app's own page.
  void send_event(const QString& name, const QString& payload_json);
  void send_reply(int id, bool ok, const QString& payload_json);

 public slots:
  // Every call the app accepts gets exactly one `reply`: the result, or the Spanish error text.
  void invoke(int id, const QString& name, const QString& args_json);

 signals:
  void reply(int id, bool ok, const QString& payload_json);
  void event(const QString& name, const QString& payload_json);

 private:
  bool page_is_app() const;
  Forward forward_;
  QPointer<QWebEnginePage> page_;
};

}  // namespace mv::shell
