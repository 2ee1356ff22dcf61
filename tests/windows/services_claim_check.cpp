// The machine-wide claim on the services (claim_machine_services) between
// processes, as two accounts' copies meet it: built with mingw-w64 and run under
// wine by run.sh. Wine has one account; the other account's part is the
// mutex's access list, read back here. Prints "N passed, N failed".
//   services_claim_check              the checks
//   services_claim_check hold NAME    claims NAME, prints "held" or "elsewhere",
//                                     keeps it until its input ends
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

using namespace mv;

namespace {

int passed = 0, failed = 0;
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  (ok ? passed : failed)++;
}

// A second process holding (or failing to hold) the claim.
struct Holder {
  PROCESS_INFORMATION pi{};
  HANDLE input = nullptr;   // closing it lets the holder go
  HANDLE output = nullptr;  // its one line
  std::string said;
};

Holder start_holder(const std::string& name) {
  Holder h;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE child_in = nullptr, child_out = nullptr;
  CreatePipe(&child_in, &h.input, &inherit, 0);
  CreatePipe(&h.output, &child_out, &inherit, 0);
  SetHandleInformation(h.input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(h.output, HANDLE_FLAG_INHERIT, 0);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" hold " + platform::win::widen(name).value();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &h.pi);
  CloseHandle(child_in);
  CloseHandle(child_out);
  char c;
  DWORD got = 0;
  while (ReadFile(h.output, &c, 1, &got, nullptr) && got == 1 && c != '\n')
    if (c != '\r') h.said.push_back(c);
  return h;
}

// Ends the holder: by closing its input (it lets go) or by killing it (it never does).
DWORD end_holder(Holder& h, bool kill) {
  if (kill) TerminateProcess(h.pi.hProcess, 9);
  CloseHandle(h.input);
  WaitForSingleObject(h.pi.hProcess, 10000);
  DWORD code = 0;
  GetExitCodeProcess(h.pi.hProcess, &code);
  CloseHandle(h.output);
  CloseHandle(h.pi.hProcess);
  CloseHandle(h.pi.hThread);
  return code;
}

bool held(const Result<platform::ServicesClaimHandle>& r) { return r && r.value() != nullptr; }
bool elsewhere(const Result<platform::ServicesClaimHandle>& r) { return r && r.value() == nullptr; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "hold") {
    auto claim = platform::claim_machine_services(argv[2]);
    std::printf("%s\n", !claim ? claim.error().c_str() : claim.value() ? "held" : "elsewhere");
    std::fflush(stdout);
    char c;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got > 0) {
    }
    return 0;
  }
  const std::string name = "MvCuentraPrueba-" + std::to_string(GetCurrentProcessId());

  {
    auto mine = platform::claim_machine_services(name);
    check(held(mine), "the first copy holds the claim");
    Holder other = start_holder(name);
    check(other.said == "elsewhere", "a second process sees it held elsewhere (it said: " + other.said + ")");
    check(end_holder(other, false) == 0, "the second process ends normally");

    // Only the claim's own rights for every signed-in account: it may wait on
    // it and let go, not change who may open it.
    HANDLE readable = OpenMutexW(READ_CONTROL, FALSE, platform::win::widen("Global\\" + name).value().c_str());
    std::string dacl = "(unreadable)";
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD needed = 0;
    if (readable) {
      GetKernelObjectSecurity(readable, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
      std::string buffer(needed, '\0');
      sd = buffer.data();
      LPWSTR text = nullptr;
      if (GetKernelObjectSecurity(readable, DACL_SECURITY_INFORMATION, sd, needed, &needed) &&
          ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                               nullptr)) {
        dacl = platform::win::narrow_lossy(text);
        LocalFree(text);
      }
      CloseHandle(readable);
    }
    check(dacl.find("(A;;0x100001;;;AU)") != std::string::npos,
          "every signed-in account may open it to wait and release, nothing more: " + dacl);
    check(dacl.find("WD") == std::string::npos && dacl.find("(A;;GA;;;AU)") == std::string::npos,
          "nobody else may take it over: " + dacl);
  }
  // Let go: the next copy to ask has it.
  Holder next = start_holder(name);
  check(next.said == "held", "once let go, another process holds it (it said: " + next.said + ")");
  check(elsewhere(platform::claim_machine_services(name)), "and this process then sees it held elsewhere");
  // A holder that is killed never lets go: the system does, and the next one takes it.
  end_holder(next, true);
  check(held(platform::claim_machine_services(name)), "a killed holder's claim goes to the next copy");

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
