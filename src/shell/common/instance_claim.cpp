/*
 * Decides whether this launch becomes the running copy or hands over to the one that is. Each
 * round tries the lock first and then the holder's places, so a launch that waits takes over if
 * the holder exits meanwhile. The rounds end with a claim, an answer, an error or the deadline.
 */
#include "instance_claim.hpp"

#include <thread>

namespace mv::shell {

std::string holder_not_answering(std::int64_t pid, bool stopped) {
  const std::string what = stopped ? "otra copia de MV Cuentra (proceso " + std::to_string(pid) + ") está detenida"
                                   : "otra copia de MV Cuentra está abierta pero no responde";
  return what + ": cerrala desde el monitor del sistema (o reiniciá la sesión) y volvé a abrir MV Cuentra";
}

Result<Claimed> claim_instance_with(const ClaimSteps& steps) {
  const auto deadline = std::chrono::steady_clock::now() + steps.patience;
  for (;;) {
    auto locked = steps.try_lock();
    if (!locked) return Error{locked.error()};
    if (locked.value()) {
      if (Status listening = steps.listen(); !listening) return Error{listening.error()};
      return Claimed::first;
    }
    const std::int64_t holder = steps.holder ? steps.holder() : 0;
    // One that is stopped will not answer until someone resumes it: no use waiting.
    if (holder != 0 && steps.stopped && steps.stopped(holder)) return fail(holder_not_answering(holder, true));
    for (const auto& place : steps.hand_over) {
      switch (place(holder)) {
        case HandOver::done: return Claimed::handed_over;
        case HandOver::stopped: return fail(holder_not_answering(holder, true));
        // This break leaves only the switch, so the next place is tried.
        case HandOver::nobody:
        case HandOver::no_answer: break;
      }
    }
    // Tested after a full round, so even zero patience makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return fail(holder_not_answering(holder, false));
    std::this_thread::sleep_for(steps.pause);
  }
}

}  // namespace mv::shell
