// The probe against loopback peers gives the same results on Linux and in the
// Windows build, and a system's own words reach the user as valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/failure_text.hpp"
#include "base/text_utf8.hpp"
#include "core/cameras/camera_failures.hpp"
#include "core/cameras/brand_paths.hpp"
#include "core/cameras/probe.hpp"
#include "loopback_peer.hpp"
#include "platform/digest.hpp"
#include "platform/error_text.hpp"
#include "portable_support.hpp"

#ifdef _WIN32
#include <winsock2.h>
#endif

using namespace mv;
using mvtest::LoopbackPeer;

namespace {

const std::string kVideoSdp = "v=0\r\ns=Camara\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n";
const std::string k200 = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: TestCam/2.1\r\nContent-Type: application/sdp\r\n"
                         "Content-Length: " +
                         std::to_string(kVideoSdp.size()) + "\r\n\r\n" + kVideoSdp;
const std::string k404 = "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n";

std::string unauthorized(const std::string& header) {
  return "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n" + (header.empty() ? "" : header + "\r\n") + "\r\n";
}

std::string path_of(const std::string& request) {
  std::string line = request.substr(0, request.find("\r\n"));
  std::size_t start = line.find(' ') + 1;
  std::string address = line.substr(start, line.rfind(' ') - start);
  std::size_t host_end = address.find('/', 7);  // after "rtsp://"
  return host_end == std::string::npos ? "" : address.substr(host_end);
}

std::string authorization_of(const std::string& request) {
  std::size_t at = request.find("\r\nAuthorization: ");
  if (at == std::string::npos) return {};
  at += 17;
  return request.substr(at, request.find("\r\n", at) - at);
}

ProbeRequest request_for(std::uint16_t port, std::optional<std::string> path = std::nullopt) {
  return ProbeRequest{"127.0.0.1", port, std::string(""), 1, "admin", "secreto", std::move(path)};
}

Result<ProbeResult> probe(ProbeRequest request) {
  WorkerPool pool(2);
  return mvtest::run_on(pool, probe_camera(std::move(request)));
}

TEST(LoopbackProbe, OutcomesMatchAcrossSystems) {
  const auto all = build_candidates(std::nullopt, 1);
  const auto n = static_cast<std::uint32_t>(all.size());
  const auto foscam_at = static_cast<std::uint32_t>(
      std::find_if(all.begin(), all.end(), [](const Candidate& c) { return c.path == "/videoMain"; }) - all.begin() +
      1);
  struct Case {
    std::string name;
    std::function<std::string(int index, const std::string& path)> answer;
    bool ok;
    std::optional<std::string> brand, path;
    std::uint32_t tried;
    std::string message;
    std::string authorization_prefix;  // of the second request, when one is sent
  };
  const Case cases[] = {
      {"digest, then a stream",
       [](int i, const std::string&) {
         return i == 0 ? unauthorized("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"") : k200;
       },
       true, "Hikvision", "/Streaming/Channels/102", 1, "Conectado (Hikvision)",
       "Digest username=\"admin\", realm=\"r\", nonce=\"n\""},
      // admin:secreto in base64, worked out by hand.
      {"basic, then a stream",
       [](int i, const std::string&) { return i == 0 ? unauthorized("WWW-Authenticate: Basic realm=\"x\"") : k200; },
       true, "Hikvision", "/Streaming/Channels/102", 1, "Conectado (Hikvision)", "Basic YWRtaW46c2VjcmV0bw=="},
      {"404 everywhere", [](int, const std::string&) { return k404; }, false, {}, {}, n, kProbeNotFound, ""},
      {"refusal, then a stream",
       [](int, const std::string& p) {
         return p == "/Streaming/Channels/101" ? unauthorized("") : p == "/videoMain" ? k200 : k404;
       },
       true, "Foscam", "/videoMain", foscam_at, "Conectado (Foscam)", ""},
      {"web server on the port",
       [](int, const std::string&) { return std::string("HTTP/1.0 400 Bad Request\r\n\r\n"); },
       false,
       {},
       {},
       1,
       "No es un servidor RTSP\n" + std::string(kCameraNotRtsp) +
           "\nDetalle técnico: respondió: HTTP/1.0 400 Bad Request",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer([&](mvtest::tcp::socket& s, int i, const std::string& req) {
      LoopbackPeer::send(s, c.answer(i, path_of(req)));
    });
    auto r = probe(request_for(peer.port()));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->brand, c.brand);
    EXPECT_EQ(r->path, c.path);
    EXPECT_EQ(r->tried, c.tried);
    EXPECT_EQ(r->message, c.message);
    auto requests = peer.requests();
    if (!c.authorization_prefix.empty()) {
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(authorization_of(requests[1]).rfind(c.authorization_prefix, 0), 0u) << authorization_of(requests[1]);
    }
  }
}

TEST(LoopbackProbe, RefusedConnectionReadsAsValidUtf8) {
  std::uint16_t closed = mvtest::closed_port();
  auto r = probe(request_for(closed, std::string("/x")));
  ASSERT_FALSE(r.ok());
  // The exchange's own sentence with the system's words, then the same
  // advice on every system, whatever language it speaks.
#ifdef _WIN32
  // The system's own words in the user's language, converted from UTF-16.
  const std::string system_words = platform::error_text(boost::system::error_code(WSAECONNREFUSED,
                                                                                  boost::system::system_category()));
#else
  const std::string system_words = "Connection refused";
#endif
  EXPECT_EQ(r.error(), "No se pudo conectar: " + system_words +
                           "\nEn esa dirección hay un equipo, pero no atiende video en el puerto " +
                           std::to_string(closed) +
                           ". Revisá el puerto RTSP (casi siempre es 554) y que el RTSP esté activado en la cámara.");
  EXPECT_EQ(utf8_lossy(r.error()), r.error());
  std::printf("refused: %s\n", r.error().c_str());
}

// Digests and encodings behind the platform seam, against published vectors.
TEST(PlatformDigest, KnownVectors) {
  EXPECT_EQ(platform::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(platform::md5_hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  std::string long_want;
  for (int i = 0; i < 33; ++i) long_want += "eHh4";
  const std::pair<std::string, std::string> base64[] = {{"", ""},
                                                        {"f", "Zg=="},
                                                        {"fo", "Zm8="},
                                                        {"foo", "Zm9v"},
                                                        {"foobar", "Zm9vYmFy"},
                                                        // Long input stays one line.
                                                        {std::string(100, 'x'), long_want + "eA=="}};
  for (const auto& [in, want] : base64) EXPECT_EQ(platform::base64_encode(in), want) << in;
}

}  // namespace
