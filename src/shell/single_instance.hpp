#pragma once
// One app per user: the first launch holds a lock file for its whole life and
// listens for later launches; a later launch tells it to open its default view,
// waits for it to answer that it did, and ends. The lock comes first, so two
// launches at the same instant can never both become the first, and only the
// lock's holder may replace the socket, which lives in a folder only this user
// can write to. A holder that does not answer is reported, never taken for one
// that took over.
#include <filesystem>
#include <functional>
#include <memory>

#include <QLocalServer>
#include <QLockFile>
#include <QString>

#include "base/result.hpp"

namespace mv::shell {

struct InstanceClaim {
  bool handed_over = false;         // another instance runs and took the launch: end now
  std::unique_ptr<QLockFile> lock;  // held until the process ends (first instance only)
  std::unique_ptr<QLocalServer> server;
};

// Takes the lock in `folder` (created if missing) or hands the launch over to
// its holder. Needs the application object for the socket. Errors are Spanish,
// among them a holder that does not answer (stopped, or hung).
Result<InstanceClaim> claim_instance(const std::filesystem::path& folder);
// The lock file `claim_instance` takes in `folder`.
std::filesystem::path instance_lock_path(const std::filesystem::path& folder);
// For the first instance: `on_launch` runs on the UI thread for every later launch.
void on_later_launch(QLocalServer& server, std::function<void()> on_launch);
// Gives the claim up before this process becomes a new program with the same
// process id (the restart after an update), which must be able to claim again.
void release_instance(InstanceClaim& claim);

}  // namespace mv::shell
