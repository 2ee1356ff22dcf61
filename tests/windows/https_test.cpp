// The updater's HTTPS client on Windows (WinHTTP) against release hosts on
// loopback that run.sh starts: one whose certificate the test adds to this
// user's trusted roots, as an administrator would, and one nobody trusts.
#include <windows.h>

#include <wincrypt.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include "../asio_use_future.hpp"
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../unit/test_support.hpp"
#include "base/text_utf8.hpp"
#include "core/updates/updater.hpp"
#include "platform/https_get.hpp"

using namespace mv;
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

struct Hosts {
  std::string port = env("MV_TEST_HTTPS_PORT");
  std::string untrusted_port = env("MV_TEST_HTTPS_UNTRUSTED_PORT");
  fs::path root = env("MV_TEST_HTTPS_ROOT");

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + port + path; }
  void feed(int status, const std::string& body) const {
    std::ofstream(root / "feed.json.tmp", std::ios::binary | std::ios::trunc)
        << nlohmann::json{{"status", status}, {"body", body}}.dump();
    fs::rename(root / "feed.json.tmp", root / "feed.json");
  }
  void file(const std::string& name, const std::string& content) const {
    std::ofstream(root / name, std::ios::binary | std::ios::trunc) << content;
  }
};

// The host's certificate among this user's trusted roots, before any request.
bool trust(const fs::path& pem_file) {
  std::ifstream in(pem_file, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), {});
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr))
    return false;
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                       nullptr, nullptr);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return false;
  bool ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return ok;
}

class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(Hosts{}.port.empty()) << "run.sh starts the hosts and names them in MV_TEST_HTTPS_*";
    ASSERT_TRUE(trust(env("MV_TEST_HTTPS_CERT")));
  }
  Hosts hosts;
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST_F(Https, AnswersAreKeptAndTransportFailuresAreSpanishTexts) {
  const platform::HttpsLimits limits{1024, 5, 10};
  // A port that was free a moment ago: nobody listens there.
  std::string closed;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    closed = std::to_string(a.local_endpoint().port());
  }
  struct Row {
    const char* name;
    int feed_status;
    std::string feed_body;
    std::string url;
    long status;  // 0: fails
    std::string error_start;
  };
  const std::string feed = "/api/descargas/latest.json";
  const Row rows[] = {
      {"document", 200, R"({"version":"0.2.0"})", hosts.url(feed), 200, ""},
      {"no content", 204, "", hosts.url(feed), 204, ""},
      {"not found is an answer", 404, "no hay", hosts.url(feed), 404, ""},
      {"over the size bound", 200, std::string(4096, 'x'), hosts.url(feed), 0, "la descarga supera el límite de 1 KB"},
      {"plain http", 200, "", "http://127.0.0.1:" + hosts.port + feed, 0, "solo se aceptan direcciones https"},
      {"nobody listening", 200, "", "https://127.0.0.1:" + closed + feed, 0,
       "no se pudo conectar con 127.0.0.1:" + closed + ": "},
      {"untrusted certificate", 200, "", "https://127.0.0.1:" + hosts.untrusted_port + feed, 0,
       "no se pudo establecer una conexión segura con 127.0.0.1:" + hosts.untrusted_port + ": "},
  };
  for (const Row& r : rows) {
    hosts.feed(r.feed_status, r.feed_body);
    auto got = platform::https_get(r.url, limits);
    if (r.status != 0) {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
      EXPECT_EQ(got->status, r.status) << r.name;
      EXPECT_EQ(got->body, r.status == 204 ? "" : r.feed_body) << r.name;
    } else {
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_TRUE(starts_with(got.error(), r.error_start)) << r.name << ": " << got.error();
      if (r.error_start.ends_with(": ")) {
        EXPECT_GT(got.error().size(), r.error_start.size()) << r.name << ": the system gave no reason";
      }
      EXPECT_EQ(utf8_lossy(got.error()), got.error()) << r.name << ": not valid UTF-8";
    }
  }
  // The host logs the agent of each feed request.
  std::ifstream log(hosts.root / "requests.log");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(line, "MV Cuentra updater");
}

TEST_F(Https, DownloadsWriteANewFileWithinTheBound) {
  test::TempDir dir;
  std::string installer;
  for (int i = 0; installer.size() < 300 * 1024; ++i) installer += "línea " + std::to_string(i) + "\n";
  hosts.file("mv-0.2.0.exe", installer);
  const platform::HttpsLimits limits{1 << 20, 5, 30};

  std::int64_t last_received = -1, last_total = -1;
  int calls = 0;
  platform::DownloadProgress progress = [&](std::int64_t received, std::int64_t total) {
    EXPECT_GE(received, last_received);
    last_received = received;
    last_total = total;
    ++calls;
  };
  const fs::path file = dir.path / "mv-0.2.0.exe";
  auto got = platform::https_download(hosts.url("/mv-0.2.0.exe"), file, limits, progress);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(test::slurp(file), installer);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(last_received, static_cast<std::int64_t>(installer.size()));
  EXPECT_EQ(last_total, static_cast<std::int64_t>(installer.size()));

  struct Row {
    const char* name;
    std::string path;
    std::string file;
    std::int64_t max_bytes;
    std::string error;
  };
  const Row rows[] = {
      {"a file already there is never written through", "/mv-0.2.0.exe", "mv-0.2.0.exe", 1 << 20,
       "no se pudo crear el archivo de la descarga"},
      {"missing on the host", "/no-existe.exe", "a.exe", 1 << 20,
       "el servidor respondió con el estado 404 al descargar el instalador"},
      {"over the bound", "/mv-0.2.0.exe", "b.exe", 100 * 1024, "la descarga supera el límite de 100 KB"},
  };
  for (const Row& r : rows) {
    platform::HttpsLimits bounded = limits;
    bounded.max_bytes = r.max_bytes;
    auto failed = platform::https_download(hosts.url(r.path), dir.path / r.file, bounded, {});
    ASSERT_FALSE(failed.ok()) << r.name;
    EXPECT_EQ(failed.error(), r.error) << r.name;
  }
  EXPECT_EQ(test::slurp(file), installer) << "the existing file was changed";
}

TEST_F(Https, APeerThatNeverAnswersEndsAtTheTimeLimit) {
  // Listening, so the connection opens, but nobody ever speaks TLS back.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string port = std::to_string(silent.local_endpoint().port());
  const auto start = std::chrono::steady_clock::now();
  auto got = platform::https_get("https://127.0.0.1:" + port + "/api/descargas/latest.json",
                                 platform::HttpsLimits{1024, 2, 2});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "se agotó el tiempo de espera de 127.0.0.1:" + port);
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// An update on Windows: the installer replaces the running program, so it must
// outlive the app. A verified one is started outside the app's job (a closed
// job kills what is in it) with the passive switches and this process's id to
// wait for; one whose signature does not verify never runs. run.sh serves a
// stand-in installer signed for 0.2.0, and a copy altered after signing.
TEST_F(Https, AVerifiedInstallerStartsOutsideTheAppsJobAndAnUnverifiedOneNeverRuns) {
  const std::string pubkey = env("MV_TEST_RELEASE_PUBKEY");
  const std::string signature = env("MV_TEST_RELEASE_SIGNATURE");
  ASSERT_FALSE(pubkey.empty() || signature.empty()) << "run.sh signs the stand-in installer";
  test::TempDir dir;
  const fs::path marker = dir.path / "instalador.txt";
  SetEnvironmentVariableW(L"MV_TEST_INSTALLER_MARKER", marker.c_str());

  // As the app runs: inside a job that ends everything in it when it closes.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));

  UpdaterSettings settings = default_updater_settings();
  EXPECT_EQ(settings.target.bundle_type, "nsis");
  EXPECT_TRUE(settings.installer_hands_over);
  settings.pubkey = pubkey;
  settings.target.current_version = "0.1.9";
  settings.download_parent = dir.path;

  const Release tampered{"0.2.0", std::nullopt, std::nullopt, hosts.url("/mv-cuentra-0.2.0-alterado-setup.exe"),
                         signature};
  auto refused = download_verified(settings, tampered, {});
  EXPECT_FALSE(refused);
  const Release good{"0.2.0", std::nullopt, std::nullopt, hosts.url("/mv-cuentra-0.2.0-windows-x86_64-setup.exe"),
                     signature};
  auto file = download_verified(settings, good, {});
  ASSERT_TRUE(file) << file.error();

  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, run_installer(settings, *file, "0.2.0"), boost::asio::use_future);
  io.run();
  Status started = done.get();
  ASSERT_TRUE(started) << started.error();
  // The stand-in writes one line and ends; nothing here waited for it.
  std::string line;
  for (int i = 0; i < 200 && line.empty(); ++i) {
    Sleep(100);
    std::ifstream in(marker);
    std::getline(in, line);
  }
  EXPECT_EQ(line, "/PASSIVE /UPDATE /WAITPID=" + std::to_string(GetCurrentProcessId()) + " version=0.2.0 job=no");
  // Only the verified one ran: one line in all.
  std::ifstream in(marker);
  int lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 1);
  // The job stays open: closing it would end this test program, which is in it.
}
