#include "single_instance.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

#include "core/state/app_identity.hpp"

namespace mv::shell {

QString instance_name() {
  // Per user: the home folder distinguishes users sharing one machine.
  QByteArray who = QDir::homePath().toUtf8();
  return QString(kAppId) + "-" + QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex().left(16);
}

bool hand_over_to_running_instance(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) return false;
  socket.write("open\n");
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

std::unique_ptr<QLocalServer> listen_for_launches(const QString& name, std::function<void()> on_launch) {
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    // A socket left behind by a crashed instance: nobody answered on it above.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) return nullptr;
  }
  QLocalServer* raw = server.get();
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw, on_launch] {
    while (QLocalSocket* s = raw->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      on_launch();
    }
  });
  return server;
}

}  // namespace mv::shell
