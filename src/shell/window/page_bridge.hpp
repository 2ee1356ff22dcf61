#pragma once
// The page's way to the app's commands, over QWebChannel. The channel lives in
// a script world of its own, which no script of any page can enter: only the
// bridge's relay, injected there into the app's own top-level documents, talks
// to it, and hands the calls of the page's window.mv on. Each connection of a
// relay picks a random key and says hello with it; the window takes the first
// hello after it attached the channel as the app's document, answers only calls
// that carry that key, and sends replies and events only while that document
// is the one shown. Calls go on to the app as they are; replies and events
// travel as JSON text, so nothing is lost in QVariant conversions.
#include <functional>
#include <map>

#include <QObject>
#include <QString>

#include "line_budget.hpp"

namespace mv::shell {

class Bridge : public QObject {
  Q_OBJECT
 public:
  // `id` is the window's own number for the call: the app answers with it.
  using Forward = std::function<void(int id, const QString& name, const QString& args_json)>;
  Bridge(Forward forward, QObject* parent = nullptr) : QObject(parent), forward_(std::move(forward)) {}

  // The channel was attached for the app's page, which has loaded: the next
  // hello comes from its relay.
  void open_for_document();
  // A navigation began, or the channel was detached: until the next hello no
  // call is answered and nothing is sent, and replies to calls of the document
  // that was there are dropped.
  void forget_document();
  bool has_document() const { return !document_.isEmpty(); }

  void send_event(const QString& name, const QString& payload_json);
  // The app's answer to the call it got as `id`.
  void send_reply(int id, bool ok, const QString& payload_json);

 public slots:
  void hello(const QString& key);
  // Every call the window takes gets exactly one `reply`, while its document is shown.
  void invoke(const QString& key, int call, const QString& name, const QString& args_json);

 signals:
  void reply(const QString& key, int call, bool ok, const QString& payload_json);
  void event(const QString& name, const QString& payload_json);

 private:
  void refuse(const char* why);

  struct Call {
    QString key;
    int page_call = 0;
  };
  Forward forward_;
  bool open_ = false;
  QString document_;
  int next_id_ = 1;
  std::map<int, Call> calls_;
  LineBudget refusals_{1, std::chrono::seconds(10)};
};

}  // namespace mv::shell
