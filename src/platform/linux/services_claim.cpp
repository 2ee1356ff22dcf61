#include "platform/platform.hpp"

namespace mv::platform {

// A store PC runs one desktop session at a time here; a lock shared by every
// account would also make each of this project's parallel test runs (one user,
// many private homes) wait for the others. The claim is always this process's.
struct ServicesClaim {};

void ServicesClaimDeleter::operator()(ServicesClaim* c) const { delete c; }

Result<ServicesClaimHandle> claim_machine_services(const std::string&) {
  return ServicesClaimHandle(new ServicesClaim{});
}

}  // namespace mv::platform
