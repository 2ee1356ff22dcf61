// Stills through the counting package's snapshot module: the run's outcomes
// against a scripted module, and the real module against GStreamer's RTSP
// server with Digest authentication and a silent peer.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>

#include "../services/helpers.hpp"
#include "base/failure_text.hpp"
#include "core/cameras/snapshot.hpp"
#include "test_support.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;
using mvtest::run_sync;

// A module that plays each outcome the caller must tell apart, chosen by --source.
constexpr const char* kScriptedModule = R"PY(import sys, time
a = sys.argv[1:]
src, width = a[a.index("--source") + 1], a[a.index("--width") + 1]
src = src.removeprefix("rtsp://")
out, err = sys.stdout.buffer, sys.stderr.buffer
if src == "aviso":
    err.write(b"aviso: el stream tarda\n"); out.write(b"ab"); sys.exit(0)
if src == "sin-imagen":
    err.write(b"primera\r\nsegunda\r\n"); sys.exit(0)
if src == "mudo":
    sys.exit(0)
if src == "mudo-falla":
    sys.exit(3)
if src == "varias":
    err.write(b"primera\nsegunda\nla \xff ultima"); sys.exit(1)
if src == "args":
    out.write(repr(a).encode()); sys.exit(0)
if src == "lento":
    time.sleep(30)
sys.exit(9)
)PY";

struct ScriptedHub {
  mvtest::TempDir dir;
  RuntimeLocations runtime;
  ScriptedHub() {
    mvtest::write_file(dir.path / "morvask_hub" / "__init__.py", "");
    mvtest::write_file(dir.path / "morvask_hub" / "snapshot.py", kScriptedModule);
    runtime.hub_python = mvtest::kPython;
    runtime.hub_folder = dir.path;
  }
};

TEST(Snapshot, OutcomesOfTheModuleRun) {
  ScriptedHub hub;
  struct Case {
    std::string source;
    bool ok;
    std::string text;  // the image bytes, or the error
  };
  const Case cases[] = {
      {"rtsp://aviso", true, "ab"},  // a warning beside an image is ignored
      {"rtsp://sin-imagen", false, "segunda"},
      {"rtsp://mudo", false, kSnapshotSilent},
      {"rtsp://mudo-falla", false, kSnapshotSilent},
      {"rtsp://varias", false, "la \xEF\xBF\xBD ultima"},  // last line, invalid byte replaced, no final break
      {"rtsp://args", true, "['--source', 'rtsp://args', '--width', '1280']"},
  };
  for (const Case& c : cases) {
    auto r = run_sync(snapshot(hub.runtime, c.source, 1280));
    ASSERT_EQ(r.ok(), c.ok) << c.source << ": " << (r.ok() ? *r : r.error());
    EXPECT_EQ(r.ok() ? *r : r.error(), c.text) << c.source;
  }
}

TEST(Snapshot, InterpreterThatCannotStartAndTheTimeLimit) {
  ScriptedHub hub;
  RuntimeLocations missing = hub.runtime;
  missing.hub_python = (hub.dir.path / "no-existe" / "python").string();
  auto r = run_sync(snapshot(missing, "rtsp://aviso", 640));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind(kSnapshotNoPython, 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::string(kSnapshotNoPython).size()) << "the system's words follow the prefix";

  auto slow = run_sync(snapshot(hub.runtime, "rtsp://lento", 640, 800ms));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), kSnapshotSlow);
}

TEST(Preview, SourceAndDataUrl) {
  const PreviewRequest camera{"192.168.1.64", 554, "/stream1", "ad min", "p@ss:ñ", std::nullopt};
  const std::string rtsp = "rtsp://ad%20min:p%40ss%3A%C3%B1@192.168.1.64:554/stream1";
  struct Case {
    std::optional<std::string> url;
    std::string source;
  };
  const Case cases[] = {
      {std::nullopt, rtsp}, {"", rtsp}, {"https://video.example/en-vivo", "https://video.example/en-vivo"}};
  for (const Case& c : cases) {
    PreviewRequest r = camera;
    r.url = c.url;
    EXPECT_EQ(preview_source(r), c.source);
  }

  // Standard Base64 with its padding, behind the fixed prefix.
  ScriptedHub hub;
  auto url = run_sync(preview(hub.runtime, PreviewRequest{"", 0, "", "", "", "rtsp://aviso"}));
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, "data:image/jpeg;base64,YWI=");
  auto failed = run_sync(preview(hub.runtime, PreviewRequest{"", 0, "", "", "", "rtsp://varias"}));
  ASSERT_FALSE(failed.ok());
  // A line the preview does not know is detail, under the plainest true sentence.
  EXPECT_EQ(failed.error(), std::string(kSnapshotSilent) + "\nDetalle técnico: la \xEF\xBF\xBD ultima");
}

// A url is a camera's rtsp:// or rtsps:// address or one of the test streams;
// anything else never reaches the module (which would hand it to its reader),
// whether it comes through preview or straight to a snapshot.
TEST(Preview, OnlyCameraAddressesAndTestStreamsAreOpened) {
  ScriptedHub hub;
  for (const std::string url :
       {"file:///etc/passwd", "FILE:///etc/passwd", "http://127.0.0.1:9/x", "https://example.com/", "/etc/passwd",
        "../x", "-i", "-protocol_whitelist", "--width", "rtsp:", " rtsp://x", "concat:rtsp://a|file:///etc/passwd",
        "subfile,,start,0,end,0,,:/etc/passwd"}) {
    SCOPED_TRACE(url);
    auto r = run_sync(preview(hub.runtime, PreviewRequest{"", 0, "", "", "", url}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNotACameraSource);
    auto still = run_sync(snapshot(hub.runtime, url, 640));
    ASSERT_FALSE(still.ok());
    EXPECT_EQ(still.error(), kNotACameraSource);
  }
  // Either case of the scheme, and the secure one, are cameras.
  for (const std::string url : {"rtsp://aviso", "RTSP://aviso", "rtsps://aviso"}) {
    auto r = run_sync(snapshot(hub.runtime, url, 640));
    EXPECT_NE(r.ok() ? *r : r.error(), kNotACameraSource) << url;
  }
  // The test stream this program was built with.
  EXPECT_NE(run_sync(snapshot(hub.runtime, "http://127.0.0.1:9/en-vivo/restaurante", 640)).error(), kNotACameraSource);
  // A found camera's address always starts with rtsp://, whatever was typed for its ip.
  auto typed = run_sync(preview(hub.runtime, PreviewRequest{"-i", 554, "/x", "u", "p", std::nullopt}));
  EXPECT_NE(typed.ok() ? *typed : typed.error(), kNotACameraSource);
}

// ---- the real module --------------------------------------------------------

RuntimeLocations real_hub() {
  RuntimeLocations rt;
  rt.hub_python = mvtest::kPython;
  rt.hub_folder = std::filesystem::path(MV_SOURCE_DIR) / "hub";
  return rt;
}

std::string base64_decode(const std::string& text) {
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    auto v = a.find(c);
    if (v == std::string::npos) return {};
    buf = buf << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) out += static_cast<char>((buf >> (bits -= 8)) & 0xFF);
  }
  return out;
}

// Width from the JPEG's start-of-frame segment; 0 when there is none.
int jpeg_width(const std::string& j) {
  if (j.size() < 4 || static_cast<unsigned char>(j[0]) != 0xFF || static_cast<unsigned char>(j[1]) != 0xD8) return 0;
  std::size_t i = 2;
  while (i + 9 < j.size()) {
    if (static_cast<unsigned char>(j[i]) != 0xFF) return 0;
    unsigned marker = static_cast<unsigned char>(j[i + 1]);
    std::size_t len = static_cast<unsigned char>(j[i + 2]) << 8 | static_cast<unsigned char>(j[i + 3]);
    if (marker >= 0xC0 && marker <= 0xC3)
      return static_cast<unsigned char>(j[i + 7]) << 8 | static_cast<unsigned char>(j[i + 8]);
    i += 2 + len;
  }
  return 0;
}

// Processes whose command line mentions the text (ours and our children's).
std::vector<long> processes_mentioning(const std::string& text) {
  std::vector<long> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream f("/proc/" + std::string(e->d_name) + "/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(f)), {});
    if (cmdline.find(text) != std::string::npos && mvtest::process_alive(pid)) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TEST(PreviewRealModule, DigestWithAwkwardPasswordAndWrongPassword) {
  const std::string pass = "p@ss: año";
  mvtest::GstServer server("digest", "admin", pass, {"/stream1"}, {"--keyframe-every", "25"});
  ASSERT_NE(server.port, 0) << "the GStreamer RTSP server did not start";

  auto url = run_sync(preview(real_hub(), PreviewRequest{"127.0.0.1", server.port, "/stream1", "admin", pass, {}}));
  ASSERT_TRUE(url.ok()) << url.error();
  ASSERT_EQ(url->rfind(kDataUrlPrefix, 0), 0u);
  EXPECT_EQ(jpeg_width(base64_decode(url->substr(std::string(kDataUrlPrefix).size()))), 640);

  auto refused = run_sync(preview(real_hub(),
                                  PreviewRequest{"127.0.0.1", server.port, "/stream1", "admin", "p@ss: ano", {}}));
  ASSERT_FALSE(refused.ok());
  // In plain words; ffmpeg's own, with the camera's answer and no password in
  // them, are the detail.
  EXPECT_EQ(plain_part(refused.error()), "La cámara rechazó el usuario o la clave") << refused.error();
  EXPECT_NE(detail_part(refused.error()).find("401"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("ano"), std::string::npos) << refused.error();
}

TEST(PreviewRealModule, VlcThatRefusesRtpOverTcpStillGivesAnImage) {
  // VLC answers an interleaved SETUP with 461: the module must go on over UDP.
  mvtest::VlcServer vlc;
  ASSERT_NE(vlc.port, 0) << "VLC's RTSP output did not start";
  auto url = run_sync(preview(real_hub(), PreviewRequest{"127.0.0.1", vlc.port, "/live.sdp", "", "", {}}));
  ASSERT_TRUE(url.ok()) << url.error();
  ASSERT_EQ(url->rfind(kDataUrlPrefix, 0), 0u);
  EXPECT_EQ(jpeg_width(base64_decode(url->substr(std::string(kDataUrlPrefix).size()))), 640);
}

TEST(PreviewRealModule, PerlServerThatAnswersAnInterleavedSetupWith400StillGivesAnImage) {
  // ffmpeg goes over to UDP by itself only after a 461: the module asks for it.
  mvtest::PerlServer perl("/live");
  ASSERT_NE(perl.port, 0) << "rtsp-server-perl or its publisher did not start";
  auto url = run_sync(preview(real_hub(), PreviewRequest{"127.0.0.1", perl.port, "/live", "admin", "x", {}}));
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(jpeg_width(base64_decode(url->substr(std::string(kDataUrlPrefix).size()))), 640);
}

// The counting agent's first line on the stream at `source`, run as the
// supervisor runs it, from the package's folder: it says it counts once frames
// arrive, and ends with a line on standard error when none do.
std::string first_counting_line(const std::string& source) {
  mvtest::TempDir out;
  const std::filesystem::path hub = real_hub().hub_folder;
  // The business type's template, wherever this package keeps it.
  std::filesystem::path config = hub / "configs" / "tienda.yaml";
  if (!std::filesystem::exists(config)) config = hub / "configs" / "rubros" / "tienda.yaml";
  mvtest::Child agent(
      {mvtest::kPython, "-c",
       "import os, runpy, sys; os.chdir(sys.argv[1]); sys.path.insert(0, sys.argv[1]); "
       "sys.argv = ['morvask_hub'] + sys.argv[2:]; runpy.run_module('morvask_hub', run_name='__main__')",
       hub.string(), "--config", config.string(), "--source", source, "--camera-id", "terceros", "--output-dir",
       out.path.string(), "--sin-zonas"});
  return agent.read_line();
}

TEST(CountingAgentRealModule, CountsFromServersThatRefuseRtpOverTcp) {
  const std::string counting = "Contando en la cámara terceros (sin zonas: plantilla del rubro).";
  {
    // 461 to an interleaved SETUP.
    mvtest::VlcServer vlc;
    ASSERT_NE(vlc.port, 0) << "VLC's RTSP output did not start";
    EXPECT_EQ(first_counting_line("rtsp://127.0.0.1:" + std::to_string(vlc.port) + "/live.sdp"), counting);
  }
  {
    // 400 to it.
    mvtest::PerlServer perl("/live");
    ASSERT_NE(perl.port, 0) << "rtsp-server-perl or its publisher did not start";
    EXPECT_EQ(first_counting_line("rtsp://admin:x@127.0.0.1:" + std::to_string(perl.port) + "/live"), counting);
  }
}

TEST(PreviewRealModule, ServerWithLive555RulesAndDigest) {
  const std::string pass = "p@ss: año";
  mvtest::Live555Server server("admin", pass, {"/live/ch00_0"});
  ASSERT_NE(server.port, 0) << "the server with live555's rules did not start";
  auto url = run_sync(preview(real_hub(), PreviewRequest{"127.0.0.1", server.port, "/live/ch00_0", "admin", pass, {}}));
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(jpeg_width(base64_decode(url->substr(std::string(kDataUrlPrefix).size()))), 640);

  auto refused = run_sync(preview(real_hub(),
                                  PreviewRequest{"127.0.0.1", server.port, "/live/ch00_0", "admin", "p@ss: ano", {}}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(plain_part(refused.error()), "La cámara rechazó el usuario o la clave") << refused.error();
}

TEST(PreviewRealModule, SourceThatNeverSendsAFrameIsCutAndLeavesNoProcess) {
  // Accepts, reads the request and never answers: a camera that hangs.
  mvtest::ScriptedPeer silent([](int fd, int, const std::string&) { mvtest::stay_silent(fd); });
  const std::string where = "127.0.0.1:" + std::to_string(silent.port());
  auto r = run_sync(preview(real_hub(), PreviewRequest{"127.0.0.1", silent.port(), "/stream1", "admin", "x", {}}, 3s));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kSnapshotSlow);
  // The interpreter and its ffmpeg are both gone.
  EXPECT_TRUE(mvtest::eventually([&] { return processes_mentioning(where).empty(); }, 5s));
}

TEST(PreviewRealModule, PageAddressThatCannotBeReachedSaysSoInSpanish) {
  // A test stream's page address with nobody behind it, as without internet:
  // the module resolves pages with yt-dlp, which fails, and says so last.
  // This program's own test stream (CMakeLists.txt): port 9 has nobody behind it.
  const std::string page = "http://127.0.0.1:9/en-vivo/restaurante";
  auto r = run_sync(preview(real_hub(), PreviewRequest{"", 0, "", "", "", page}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No se pudo abrir la transmisión de prueba. Revisá que la PC tenga internet.");
}

}  // namespace
}  // namespace mv
