#include "single_instance.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QSysInfo>

#include "base/path_text.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"
#include "shell/common/instance_claim.hpp"

namespace mv::shell {

namespace {

// A holder that is still starting has not listened yet; one that is hung never
// will. Past this the later launch gives up rather than start a second copy.
constexpr int kHandOverWaitMs = 15000;
// The holder answers from its UI thread, which may still be busy with its own
// start for a moment; one that is past it answers at once.
constexpr int kAnswerWaitMs = 3000;
// A local socket's path, with its terminating zero, fits in 108 bytes.
constexpr std::size_t kLongestSocketPath = 107;

const QByteArray kOpen = "open";
const QByteArray kDone = "ok";

std::string socket_file_name(const std::filesystem::path& folder) {
  // Same folder, same instance: the name follows the lock's place, so every
  // launch that could take the lock also finds the socket.
  QByteArray where = QByteArray::fromStdString(path_to_utf8(folder));
  return std::string(kAppId) + "-" +
         QCryptographicHash::hash(where, QCryptographicHash::Sha256).toHex().left(16).toStdString();
}

// Where the launch socket may be, in folders nobody but this user can write to,
// so no one else can take its place first (a fixed name in /tmp could be taken
// by any user). The first is where this instance listens; a launch also looks
// at the other, where a copy started without the runtime folder (from another
// kind of session) listens. A folder that is not private is never used.
std::vector<std::filesystem::path> socket_places(const std::filesystem::path& folder) {
  const std::string name = socket_file_name(folder);
  std::vector<std::filesystem::path> places;
  if (auto run = platform::private_runtime_folder()) places.push_back(*run / name);
  const std::filesystem::path own = folder / ".run";
  if (platform::ensure_private_folder(own)) places.push_back(own / name);
  std::erase_if(places, [](const std::filesystem::path& p) { return path_to_utf8(p).size() > kLongestSocketPath; });
  return places;
}

QString qt_path(const std::filesystem::path& p) { return QString::fromStdString(path_to_utf8(p)); }

// Tells the holder to open its default view and waits for it to say it did.
HandOver hand_over(const QString& path, qint64 holder) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(500)) return HandOver::nobody;
  socket.write(kOpen + "\n");
  if (!socket.waitForBytesWritten(1000)) return HandOver::no_answer;
  QDeadlineTimer answer(kAnswerWaitMs);
  for (;;) {
    if (socket.canReadLine()) return socket.readLine().trimmed() == kDone ? HandOver::done : HandOver::no_answer;
    if (platform::process_stopped(holder)) return HandOver::stopped;
    if (answer.hasExpired() || socket.state() != QLocalSocket::ConnectedState) return HandOver::no_answer;
    socket.waitForReadyRead(200);
  }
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

// The file the lock below is taken on.
std::filesystem::path instance_lock_path(const std::filesystem::path& folder) { return folder / ".instance.lock"; }

Result<InstanceClaim> claim_instance(const std::filesystem::path& folder) {
  if (auto made = platform::ensure_private_folder(folder); !made)
    return fail("no se pudo crear la carpeta de datos: " + made.error());

  InstanceClaim claim;
  claim.lock = std::make_unique<QLockFile>(qt_path(folder / ".instance.lock"));
  // Never stale by age: only a holder that no longer runs gives the lock up.
  claim.lock->setStaleLockTime(0);
  const std::vector<std::filesystem::path> places = socket_places(folder);
  if (places.empty()) return fail("la carpeta de datos está en una ruta demasiado larga para el aviso entre copias");

  ClaimSteps steps;
  steps.patience = std::chrono::milliseconds(kHandOverWaitMs);
  steps.try_lock = [&]() -> Result<bool> {
    if (claim.lock->tryLock(0)) return true;
    if (claim.lock->error() != QLockFile::LockFailedError)
      return fail("no se pudo tomar el bloqueo de instancia única");
    return false;
  };
  steps.listen = [&]() -> Status {
    auto server = listen(qt_path(places.front()));
    if (!server) return Error{server.error()};
    claim.server = std::move(server.value());
    return {};
  };
  steps.holder = [&]() -> std::int64_t {
    qint64 holder = 0;  // its process id, when it runs on this machine
    QString host, program;
    if (!claim.lock->getLockInfo(&holder, &host, &program) || host != QSysInfo::machineHostName()) holder = 0;
    return holder;
  };
  steps.stopped = [](std::int64_t pid) { return platform::process_stopped(pid); };
  for (const auto& place : places)
    steps.hand_over.push_back([path = qt_path(place)](std::int64_t holder) { return hand_over(path, holder); });

  auto claimed = claim_instance_with(steps);
  if (!claimed) return Error{claimed.error()};
  if (claimed.value() == Claimed::handed_over) {
    claim.lock.reset();
    claim.handed_over = true;
  }
  return claim;
}

void on_later_launch(QLocalServer& server, std::function<void()> on_launch) {
  QLocalServer* raw = &server;
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw, on_launch] {
    while (QLocalSocket* s = raw->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      // The answer comes from here, the UI thread, after the view was opened: a
      // launch that gets it knows this instance is alive, not only its socket.
      auto answer = [s, on_launch] {
        if (!s->canReadLine()) return;
        const bool open = s->readLine().trimmed() == kOpen;
        QObject::disconnect(s, &QLocalSocket::readyRead, nullptr, nullptr);
        if (open) {
          on_launch();
          s->write(kDone + "\n");
        }
        s->disconnectFromServer();  // after what was written has gone out
      };
      QObject::connect(s, &QLocalSocket::readyRead, s, answer);
      answer();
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
