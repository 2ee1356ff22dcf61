#pragma once
// One app per user, decided the same way on every desktop: the first launch
// takes a lock held for its whole life and listens for later launches; a later
// launch tells the holder to open its default view, waits for it to answer that
// it did, and ends. The lock comes first, so two launches at the same instant
// can never both become the first, and only the lock's holder may listen. A
// holder that does not answer (stopped, hung, still starting for too long) is
// reported, never taken for one that took over. The lock and the channel are
// the desktop's own (a lock file and a local socket on Linux, a named mutex and
// a named pipe on Windows): this part only decides.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mv::shell {

// How one attempt to reach the holder went.
enum class HandOver {
  done,       // it answered that it opened its view
  nobody,     // nobody listens there (yet)
  no_answer,  // it listens but did not answer in time, or answered something else
  stopped,    // its process is stopped and cannot answer until resumed
};

struct ClaimSteps {
  // Takes the lock if nobody holds it; true when this launch holds it now. An
  // error ends the claim.
  std::function<Result<bool>()> try_lock;
  // Starts listening for later launches; called once, right after the lock was taken.
  std::function<Status()> listen;
  // The holder's process id when it can be known (0 otherwise).
  std::function<std::int64_t()> holder;
  // True when that process exists but is stopped.
  std::function<bool(std::int64_t pid)> stopped;
  // Each place the holder may listen at, tried in order.
  std::vector<std::function<HandOver(std::int64_t holder)>> hand_over;
  // A holder still starting has not listened yet; one that is hung never will.
  std::chrono::milliseconds patience{15000};
  std::chrono::milliseconds pause{50};
};

enum class Claimed { first, handed_over };

// Spanish errors, among them a holder that does not answer.
Result<Claimed> claim_instance_with(const ClaimSteps& steps);
// What a later launch says when the holder cannot take it.
std::string holder_not_answering(std::int64_t pid, bool stopped);

}  // namespace mv::shell
