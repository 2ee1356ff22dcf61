#include <windows.h>
#include <bcrypt.h>

#include "platform/platform.hpp"

namespace mv::platform {

// ProcessPrng (bcryptprimitives.dll) is the system's own generator and cannot
// fail; it has no import library in every toolchain, so it is looked up once.
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

static ProcessPrngFn process_prng() {
  static ProcessPrngFn fn = [] {
    HMODULE mod = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return mod ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(mod, "ProcessPrng"))) : nullptr;
  }();
  return fn;
}

Status random_bytes(std::span<unsigned char> out) {
  if (out.empty()) return {};
  if (auto fn = process_prng(); fn != nullptr && fn(out.data(), out.size())) return {};
  NTSTATUS st = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (st < 0) return fail("no se pudieron obtener bytes aleatorios del sistema");
  return {};
}

}  // namespace mv::platform
