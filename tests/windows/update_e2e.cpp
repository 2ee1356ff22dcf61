// One update as the installed app runs it, for installer_test.sh:
//   update_e2e instalar   trusts the release host's certificate, keeps a
//                         credential, finds the newer release on the feed,
//                         installs it (the installer is started on its own and
//                         waits for this process) and ends as the app would
//   update_e2e rechazar [TEXT]  the same with an installer that must not run: refused
//                         with "No se pudo instalar: " (followed by TEXT when
//                         given), nothing started, no quit
// A copy of this program code-signed by the test stands for a signed app: it
// then runs only an installer signed with the same certificate.
//   update_e2e revisar    the credential is still there
// The feed, key and certificate come from run.sh (MV_TEST_HTTPS_*, MV_TEST_RELEASE_PUBKEY).
#include <windows.h>

#include <shellapi.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include "../asio_use_future.hpp"

#include "base/path_text.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/services/supervisor.hpp"
#include "core/state/app_state.hpp"
#include "core/updates/update_flow.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace {

std::string env(const char* name) { return mv::platform::environment_text(name).value_or(""); }

bool trust(const std::string& pem_file) {
  std::ifstream in(mv::utf8_to_path(pem_file), std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), {});
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr))
    return false;
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return false;
  bool ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return ok;
}

template <class T>
T run_on(mv::WorkerPool& pool, boost::asio::awaitable<T> aw) {
  auto wrapped = [aw = std::move(aw)]() mutable -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(aw);
  };
  return std::move(*boost::asio::co_spawn(pool.executor(), std::move(wrapped), boost::asio::use_future).get());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  // As UTF-8: the C runtime's argv is in the ANSI code page.
  std::string reason;
  if (argc == 3) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide != nullptr && n == 3) reason = mv::platform::win::narrow_lossy(wide[2]);
    LocalFree(wide);
  }
  if (mode == "revisar") {
    auto kept = mv::platform::credential_read("Morvask", "app:prueba-actualizacion");
    bool ok = kept && *kept == std::optional<std::string>("clave-ñandú");
    std::printf("%s the credential outlived the update\n", ok ? "ok  " : "FAIL");
    return ok ? 0 : 1;
  }
  if (mode != "instalar" && mode != "rechazar") return 2;
  if (!trust(env("MV_TEST_HTTPS_CERT"))) {
    std::printf("FAIL the release host's certificate could not be trusted\n");
    return 1;
  }
  if (!mv::platform::credential_write("Morvask", "app:prueba-actualizacion", "clave-ñandú", "MV Cuentra test")) {
    std::printf("FAIL the credential could not be kept\n");
    return 1;
  }
  mv::WorkerPool pool{2};
  mv::AppState state;
  state.services = mv::make_supervisor(pool.executor());
  mv::UpdateState updates;
  updates.settings = mv::default_updater_settings();
  updates.settings.endpoint = "https://127.0.0.1:" + env("MV_TEST_HTTPS_PORT") + "/api/descargas/latest.json";
  updates.settings.pubkey = env("MV_TEST_RELEASE_PUBKEY");
  updates.settings.target.current_version = "0.3.0";
  updates.timing.install_pause = std::chrono::milliseconds(50);
  int quits = 0, restarts = 0;
  mv::ShellPort shell;
  shell.quit = [&] { ++quits; };
  shell.restart = [&] { ++restarts; };
  auto found = run_on(pool, mv::check_for_update(updates, shell));
  if (!found || !found->is_object() || (*found)["version"] != "0.4.0") {
    std::printf("FAIL the feed offers 0.4.0: %s\n", found ? found->dump().c_str() : found.error().c_str());
    return 1;
  }
  auto installed = run_on(pool, mv::install_pending_update(state, updates, shell));
  if (mode == "rechazar") {
    bool refused = !installed && installed.error().rfind("No se pudo instalar: " + reason, 0) == 0 && quits == 0 &&
                   restarts == 0;
    std::printf("%s an installer that does not verify is refused, the app goes on%s%s\n", refused ? "ok  " : "FAIL",
                installed ? "" : ": ", installed ? "" : installed.error().c_str());
    return refused ? 0 : 1;
  }
  bool ok = installed && quits == 1 && restarts == 0;
  std::printf("%s install_update starts the installer and quits%s%s\n", ok ? "ok  " : "FAIL", installed ? "" : ": ",
              installed ? "" : installed.error().c_str());
  return ok ? 0 : 1;
}
