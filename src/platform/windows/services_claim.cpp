// The machine-wide claim on the services: a named mutex in the Global
// namespace, which every session of the PC shares (Local names are per session,
// so two accounts signed in at once would never see each other's).
#include <windows.h>

#include <sddl.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

struct ServicesClaim {
  HANDLE mutex = nullptr;
};

void ServicesClaimDeleter::operator()(ServicesClaim* c) const {
  if (!c) return;
  if (c->mutex) {
    ReleaseMutex(c->mutex);
    CloseHandle(c->mutex);
  }
  delete c;
}

Result<ServicesClaimHandle> claim_machine_services(const std::string& name) {
  const auto wide_name = win::widen("Global\\" + name);
  if (!wide_name) return fail("nombre de reserva inválido");
  // Whoever creates it first, every other account must be able to open it to
  // wait on it: signed-in users may only wait and release (never change who may
  // open it); the system and administrators have it all.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;AU)(A;;GA;;;SY)(A;;GA;;;BA)",
                                                            SDDL_REVISION_1, &sd, nullptr))
    return fail("no se pudo preparar la reserva de los servicios: " + win::error_text(GetLastError()));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  // Only the rights the descriptor gives every account: asking for more would
  // fail on a mutex another account created.
  HANDLE mutex = CreateMutexExW(&sa, wide_name->c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  const DWORD created_error = GetLastError();
  LocalFree(sd);
  if (!mutex) {
    // Made by a copy that denies this account (an older release, another
    // program on the name): someone else holds the services.
    if (created_error == ERROR_ACCESS_DENIED) return ServicesClaimHandle();
    return fail("no se pudo pedir la reserva de los servicios: " + win::error_text(created_error));
  }
  const DWORD waited = WaitForSingleObject(mutex, 0);
  // Abandoned: its holder ended without letting go; it is this process's now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return ServicesClaimHandle(new ServicesClaim{mutex});
  CloseHandle(mutex);
  if (waited == WAIT_TIMEOUT) return ServicesClaimHandle();
  return fail("no se pudo pedir la reserva de los servicios: " + win::error_text(GetLastError()));
}

}  // namespace mv::platform
