#include "single_instance.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include "core/state/app_identity.hpp"

namespace mv::shell {

namespace {

// A holder that is still starting has not listened yet; one that is hung never
// will. Past this the later launch gives up rather than start a second copy.
constexpr int kHandOverWaitMs = 15000;

QString socket_name(const std::filesystem::path& folder) {
  // Same folder, same instance: the name follows the lock's place, so every
  // launch that could take the lock also finds the socket.
  QByteArray where = QByteArray::fromStdString(folder.string());
  return QString(kAppId) + "-" + QCryptographicHash::hash(where, QCryptographicHash::Sha256).toHex().left(16);
}

bool hand_over(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(500)) return false;
  socket.write("open\n");
  if (!socket.waitForBytesWritten(1000)) return false;
  socket.disconnectFromServer();
  return true;
}

Result<std::unique_ptr<QLocalServer>> listen(const QString& name) {
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (server->listen(name)) return server;
  // We hold the lock, so whatever answers to this name is left over from an
  // instance that ended without cleaning up: nobody live can own it.
  QLocalServer::removeServer(name);
  if (server->listen(name)) return server;
  return fail("no se pudo escuchar otros inicios: " + server->errorString().toStdString());
}

}  // namespace

Result<InstanceClaim> claim_instance(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("no se pudo crear la carpeta de datos: " + ec.message());

  InstanceClaim claim;
  claim.lock = std::make_unique<QLockFile>(QString::fromStdString((folder / ".instance.lock").string()));
  // Never stale by age: only a holder that no longer runs gives the lock up.
  claim.lock->setStaleLockTime(0);
  const QString name = socket_name(folder);

  QDeadlineTimer deadline(kHandOverWaitMs);
  for (;;) {
    if (claim.lock->tryLock(0)) {
      auto server = listen(name);
      if (!server) return Error{server.error()};
      claim.server = std::move(server.value());
      return claim;
    }
    if (claim.lock->error() != QLockFile::LockFailedError)
      return fail("no se pudo tomar el bloqueo de instancia única");
    if (hand_over(name)) {
      claim.lock.reset();
      claim.handed_over = true;
      return claim;
    }
    if (deadline.hasExpired()) return fail("otra copia de MV Cuentra está abierta pero no responde");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void on_later_launch(QLocalServer& server, std::function<void()> on_launch) {
  QLocalServer* raw = &server;
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw, on_launch] {
    while (QLocalSocket* s = raw->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      on_launch();
    }
  });
}

void release_instance(InstanceClaim& claim) {
  claim.server.reset();
  // The lock file names this process id and program, both of which the new
  // program keeps: left behind, it would read as a copy that runs but never
  // answers, and the restarted program would give up after the hand-over wait.
  if (claim.lock) claim.lock->unlock();
  claim.lock.reset();
}

}  // namespace mv::shell
