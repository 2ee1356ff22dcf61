// The RTSP client and the probe against scripted loopback peers that play what
// cameras send (challenges, nonces kept per connection, redirects, answers that
// describe no video, split answers, odd servers), against GStreamer's RTSP
// server with Basic and Digest authentication, VLC's RTSP output, and a server
// with live555's Digest rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>
#include "base/std_regex.hpp"

#include "../services/command_app.hpp"
#include "../services/helpers.hpp"
#include "base/failure_text.hpp"
#include "core/cameras/brand_paths.hpp"
#include "core/cameras/camera_failures.hpp"
#include "core/cameras/probe.hpp"
#include "core/cameras/rtsp_auth.hpp"
#include "core/cameras/rtsp_client.hpp"
#include "core/commands/core_commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "test_support.hpp"

namespace mv {
namespace {

using mvtest::authorization_of;
using mvtest::path_of;
using mvtest::request_line;
using mvtest::run_sync;
using mvtest::ScriptedPeer;
using mvtest::GstServer;
using mvtest::send_all;

const std::string kVideoSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Camara\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
std::string described(const std::string& sdp, const std::string& type = "application/sdp") {
  return "RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: TestCam/2.1\r\n" +
         (type.empty() ? std::string() : "Content-Type: " + type + "\r\n") +
         "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}
const std::string k200 = described(kVideoSdp);
const std::string k404 = "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n";
// Nobody listens on a closed port: the exchange's own sentence with the
// system's words, then what to do about it on its own line.
std::string refused_text(std::uint16_t port) {
  return "No se pudo conectar: Connection refused\nEn esa dirección hay un equipo, pero no atiende video en el puerto " +
         std::to_string(port) +
         ". Revisá el puerto RTSP (casi siempre es 554) y que el RTSP esté activado en la cámara.";
}

std::string unauthorized(std::initializer_list<std::string> headers) {
  std::string t = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n";
  for (const std::string& h : headers) t += h + "\r\n";
  return t + "\r\n";
}

// Answers the n-th connection with answers[n] (the last one repeats).
ScriptedPeer::Script in_turn(std::vector<std::string> answers) {
  return [answers](int fd, int i, const std::string&) {
    send_all(fd, answers[std::min<std::size_t>(static_cast<std::size_t>(i), answers.size() - 1)]);
  };
}

std::string python_digest(const std::string& user, const std::string& realm, const std::string& pass,
                          const std::string& uri, const std::string& nonce, const std::string& qop) {
  static const char* kScript =
      "import hashlib,sys\n"
      "h=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
      "u,r,p,uri,n,qop,cn=sys.argv[1:]\n"
      "ha1=h(u+':'+r+':'+p); ha2=h('DESCRIBE:'+uri)\n"
      "print(h(':'.join([ha1,n,'00000001',cn,qop,ha2])) if qop else h(':'.join([ha1,n,ha2])),end='')\n";
  return mvtest::run_capture({"/usr/bin/python3", "-c", kScript, user, realm, pass, uri, nonce, qop,
                              std::string(kDigestCnonce)});
}

// ---- the client ------------------------------------------------------------

TEST(RtspClient, JoinsSplitAnswerAndStopsAtBlankLine) {
  // The peer keeps the connection open after the blank line: the client must
  // not wait for more (it would end in the read time limit instead).
  const std::vector<std::string> chunks = {"RTSP/1.0 2", "00 OK\r\nCSeq: 1\r\nSer", "ver: Split\r\n\r", "\nv=0\r\n"};
  ScriptedPeer peer([&](int fd, int, const std::string&) {
    for (const std::string& c : chunks) {
      send_all(fd, c);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    mvtest::stay_silent(fd);
  });
  auto r = run_sync(rtsp_request("OPTIONS", "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/", "127.0.0.1",
                                 peer.port(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->server, "Split");
  // The blank line itself was split; body bytes that came with it are kept.
  EXPECT_EQ(r->text, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: Split\r\n\r\nv=0\r\n");
  EXPECT_EQ(peer.requests().at(0), "OPTIONS rtsp://127.0.0.1:" + std::to_string(peer.port()) +
                                       "/ RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Morvask/0.1\r\n\r\n");
}

TEST(RtspClient, AnswersThatEndWithoutBlankLineOrAreNotRtsp) {
  struct Case {
    std::string answer;
    std::optional<std::uint16_t> status;  // nothing: the failure below
    std::optional<std::string> server;
    std::string failure = {};
  };
  const Case cases[] = {
      {"RTSP/1.0 404 Not Found\r\nserver: Closes Early\r\n", 404, "Closes Early"},
      {"RTSP/1.0 +200\r\n", 200, std::nullopt},
      {"HTTP/1.1 200 OK\r\nServer: lighttpd\r\nContent-Type: text/html\r\n\r\n<html></html>",
       std::nullopt,
       {},
       "No es un servidor RTSP\nEn ese puerto hay otro servicio, no video RTSP. Revisá el puerto RTSP de la cámara "
       "(casi siempre es 554).\nDetalle técnico: respondió: HTTP/1.1 200 OK"},
      {"RTSP/1.0 2OO OK\r\n\r\n",
       std::nullopt,
       {},
       "No es un servidor RTSP\n" + std::string(kCameraNotRtsp) + "\nDetalle técnico: respondió: RTSP/1.0 2OO OK"},
      {"",
       std::nullopt,
       {},
       "No es un servidor RTSP\n" + std::string(kCameraCut) + "\nDetalle técnico: cerró la conexión sin responder"},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(in_turn({c.answer}));
    auto r = run_sync(describe_path("127.0.0.1", peer.port(), "/x", "u", "p"));
    if (!c.status) {
      ASSERT_FALSE(r.ok()) << c.answer;
      EXPECT_EQ(r.error(), c.failure);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, *c.status);
    EXPECT_EQ(r->server, c.server);
    EXPECT_EQ(r->text, c.answer);
  }
}

TEST(RtspClient, CutsLongAnswerAfterTheReadThatCrosses64KiB) {
  std::string answer = "RTSP/1.0 200 OK\r\n";
  while (answer.size() < 100000) answer += "X-Relleno: 0123456789abcdef0123456789abcdef\r\n";
  ScriptedPeer peer([&](int fd, int, const std::string&) {
    send_all(fd, answer);
    mvtest::stay_silent(fd);
  });
  auto r = run_sync(describe_path("127.0.0.1", peer.port(), "/", "", ""));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_GT(r->text.size(), kRtspKeepUpTo);
  EXPECT_LE(r->text.size(), kRtspKeepUpTo + kRtspReadBuffer);
  EXPECT_EQ(r->text, answer.substr(0, r->text.size()));
}

TEST(RtspClient, NetworkFailuresHaveTheirTexts) {
  // Refused: nobody listens on the port.
  std::uint16_t closed = mvtest::closed_port();
  auto refused = run_sync(describe_path("127.0.0.1", closed, "/", "", ""));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), refused_text(closed));

  // No connection within the limit: a listener whose accept queue is full
  // drops our SYN, as a firewalled camera would.
  ScriptedPeer full([](int, int, const std::string&) {}, 0);
  int filler = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(full.port());
  // Two fillers: the peer accepts one (and waits on it), the other fills the queue.
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int filler2 = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(filler2, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  auto timed_out = run_sync(rtsp_request("OPTIONS", "rtsp://127.0.0.1/", "127.0.0.1", full.port(), std::nullopt));
  close(filler);
  close(filler2);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "La cámara no responde (tiempo agotado)\n" + std::string(kCameraUnreachable) +
                                   "\nDetalle técnico: sin respuesta al conectar en 4 s");

  // A host name is resolved (localhost: no DNS traffic).
  ScriptedPeer peer(in_turn({k200}));
  auto named = run_sync(describe_path("localhost", peer.port(), "/s", "", ""));
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(request_line(peer.requests().at(0)),
            "DESCRIBE rtsp://localhost:" + std::to_string(peer.port()) + "/s RTSP/1.0");
}

// ---- describe_path and the authenticated retry -----------------------------

TEST(DescribePath, RetriesOnceWithTheChosenChallenge) {
  struct Case {
    std::string name;
    std::vector<std::string> challenge_headers;
    std::string scheme;  // "basic" or "digest"
    std::string realm, nonce, qop;
    std::optional<std::string> opaque;
  };
  const Case cases[] = {
      {"basic only", {"WWW-Authenticate: Basic realm=\"cam\""}, "basic", "", "", "", {}},
      {"digest without qop",
       {"WWW-Authenticate: Digest realm=\"IPC\", nonce=\"4c3f2a\""},
       "digest",
       "IPC",
       "4c3f2a",
       "",
       {}},
      {"qop auth,auth-int",
       {"WWW-Authenticate: Digest realm=\"Login to 5J0123\", qop=\"auth,auth-int\", nonce=\"a8c1f0\""},
       "digest",
       "Login to 5J0123",
       "a8c1f0",
       "auth",
       {}},
      {"qop only auth-int",
       {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n9\", qop=\"auth-int\""},
       "digest",
       "r",
       "n9",
       "auth-int",
       {}},
      {"opaque",
       {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", opaque=\"5ccc069c4\""},
       "digest",
       "r",
       "n",
       "",
       "5ccc069c4"},
      {"nonce-less digest, then basic",
       {"WWW-Authenticate: Digest realm=\"r\"", "WWW-Authenticate: Basic realm=\"r\""},
       "basic",
       "",
       "",
       "",
       {}},
      {"basic before digest",
       {"WWW-Authenticate: Basic realm=\"r\"", "WWW-Authenticate: Digest realm=\"r2\", nonce=\"n2\""},
       "digest",
       "r2",
       "n2",
       "",
       {}},
      {"lowercase header names",
       {"www-authenticate: Digest realm=\"low\", nonce=\"case\""},
       "digest",
       "low",
       "case",
       "",
       {}},
  };
  for (const Case& c : cases) {
    std::string first;
    {
      std::string t = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n";
      for (const std::string& h : c.challenge_headers) t += h + "\r\n";
      first = t + "\r\n";
    }
    ScriptedPeer peer(in_turn({first, k200}));
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/Streaming/Channels/102";
    auto r = run_sync(describe_path("127.0.0.1", peer.port(), "/Streaming/Channels/102", "admin", "Cl4ve:ñ"));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->status, 200) << c.name;
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    EXPECT_EQ(requests[0], "DESCRIBE " + uri +
                               " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Morvask/0.1\r\n"
                               "Accept: application/sdp\r\n\r\n");
    std::string expected;
    if (c.scheme == "basic") {
      expected = "Basic YWRtaW46Q2w0dmU6w7E=";  // base64("admin:Cl4ve:ñ")
    } else {
      expected = "Digest username=\"admin\", realm=\"" + c.realm + "\", nonce=\"" + c.nonce + "\", uri=\"" + uri +
                 "\", response=\"" + python_digest("admin", c.realm, "Cl4ve:ñ", uri, c.nonce, c.qop) + "\"";
      if (!c.qop.empty()) expected += ", qop=" + c.qop + ", nc=00000001, cnonce=\"" + std::string(kDigestCnonce) + "\"";
      if (c.opaque) expected += ", opaque=\"" + *c.opaque + "\"";
    }
    EXPECT_EQ(requests[1], "DESCRIBE " + uri +
                               " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Morvask/0.1\r\n"
                               "Accept: application/sdp\r\nAuthorization: " +
                               expected + "\r\n\r\n")
        << c.name;
  }
}

TEST(DescribePath, NoRetryWithoutUsableChallengeOrOn403) {
  const std::string cases[] = {
      unauthorized({}),
      unauthorized({"WWW-Authenticate: Bearer realm=\"r\""}),
      unauthorized({"WWW-Authenticate: Digest realm=\"no nonce\""}),
      "RTSP/1.0 403 Forbidden\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n",
  };
  for (const std::string& answer : cases) {
    ScriptedPeer peer(in_turn({answer, k200}));
    auto r = run_sync(describe_path("127.0.0.1", peer.port(), "/", "u", "p"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, answer.substr(9, 3) == "403" ? 403 : 401) << answer;
    EXPECT_EQ(peer.requests().size(), 1u) << answer;
  }
}

TEST(DescribePath, ServerFromFirstAnswerWhenSecondHasNone) {
  const std::string challenge = "RTSP/1.0 401 Unauthorized\r\nserver: Rtsp Server/3.0\r\n"
                                "WWW-Authenticate: Basic realm=\"r\"\r\n\r\n";
  struct Case {
    std::string second;
    std::string server;
  };
  const Case cases[] = {{"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", "Rtsp Server/3.0"},
                        {"RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n", "Rtsp Server/3.0"},
                        {"RTSP/1.0 200 OK\r\nServer: Otro\r\n\r\n", "Otro"}};
  for (const Case& c : cases) {
    ScriptedPeer peer(in_turn({challenge, c.second}));
    auto r = run_sync(describe_path("127.0.0.1", peer.port(), "/", "u", "p"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->server, c.server);
    EXPECT_EQ(r->text, c.second);
  }
}

// ---- the probe ----------------------------------------------------------------

ProbeRequest request_for(std::uint16_t port, std::optional<std::string> hint = std::string(""),
                         std::optional<std::string> path = std::nullopt, std::uint32_t channel = 1) {
  return ProbeRequest{"127.0.0.1", port, std::move(hint), channel, "admin", "secreto", std::move(path)};
}

void expect_result(const ProbeResult& r, bool ok, std::optional<std::string> brand, std::optional<std::string> path,
                   std::uint32_t tried, const std::string& message) {
  EXPECT_EQ(r.ok, ok);
  EXPECT_EQ(r.brand, brand);
  EXPECT_EQ(r.path, path);
  EXPECT_EQ(r.tried, tried);
  EXPECT_EQ(r.message, message);
}

std::vector<std::string> described_paths(const ScriptedPeer& peer) {
  std::vector<std::string> paths;
  for (const std::string& r : peer.requests())
    if (r.rfind("DESCRIBE ", 0) == 0 && !authorization_of(r)) paths.push_back(path_of(r));
  return paths;
}

TEST(Probe, DigestThenOkOnFirstCandidate) {
  ScriptedPeer peer(in_turn({unauthorized({"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\""}), k200}));
  auto r = run_sync(probe_camera(request_for(peer.port())));
  ASSERT_TRUE(r.ok()) << r.error();
  expect_result(*r, true, "Hikvision", "/Streaming/Channels/102", 1, "Conectado (Hikvision)");
  EXPECT_EQ(peer.requests().size(), 2u);
  EXPECT_TRUE(authorization_of(peer.requests()[1]).has_value());
}

TEST(Probe, CandidateOutcomes) {
  const auto all = build_candidates(std::nullopt, 1);
  const std::uint32_t n = static_cast<std::uint32_t>(all.size());
  struct Case {
    std::string name;
    std::function<std::string(const std::string& path)> answer;
    bool ok;
    std::optional<std::string> brand, path;
    std::uint32_t tried;
    std::string message;
  };
  const Case cases[] = {
      {"401 without challenge everywhere",
       [](const std::string&) { return unauthorized({}); },
       false,
       {},
       {},
       2,
       kProbeRefused},
      {"403 everywhere",
       [](const std::string&) { return std::string("RTSP/1.0 403 Forbidden\r\n\r\n"); },
       false,
       {},
       {},
       2,
       kProbeRefused},
      {"404 everywhere", [](const std::string&) { return k404; }, false, {}, {}, n, kProbeNotFound},
      {"404 everywhere but one refusal",
       [](const std::string& p) { return p == "/axis-media/media.amp" ? unauthorized({}) : k404; },
       false,
       {},
       {},
       n,
       kProbeRefused},
      {"refusal then a stream",
       [](const std::string& p) {
         return p == "/Streaming/Channels/101" ? unauthorized({}) : p == "/videoMain" ? k200 : k404;
       },
       true, "Foscam", "/videoMain",
       static_cast<std::uint32_t>(std::find_if(all.begin(), all.end(),
                                               [](const Candidate& c) { return c.path == "/videoMain"; }) -
                                  all.begin() + 1),
       "Conectado (Foscam)"},
      {"other statuses move on",
       [](const std::string& p) { return p == "/" ? k200 : std::string("RTSP/1.0 454 Session Not Found\r\n\r\n"); },
       true, "Genérica", "/", 40, "Conectado (Genérica)"},
      {"web server on the port",
       [](const std::string&) { return std::string("HTTP/1.0 400 Bad Request\r\n\r\n"); },
       false,
       {},
       {},
       1,
       camera_not_rtsp("HTTP/1.0 400 Bad Request")},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer([&](int fd, int, const std::string& req) { send_all(fd, c.answer(path_of(req))); });
    auto r = run_sync(probe_camera(request_for(peer.port())));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    SCOPED_TRACE(c.name);
    expect_result(*r, c.ok, c.brand, c.path, c.tried, c.message);
    // Asked in candidate order, one after the other, never past the stop.
    auto asked = described_paths(peer);
    ASSERT_EQ(asked.size(), c.tried);
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], all[i].path);
  }
}

TEST(Probe, ManualPath) {
  struct Case {
    std::string typed, sent;
    std::string answer;
    bool ok;
    std::optional<std::string> path;
    std::string message;
  };
  const Case cases[] = {
      {"/live/main", "/live/main", k200, true, "/live/main", "Conectado"},
      {"Streaming/Channels/101", "/Streaming/Channels/101", k200, true, "/Streaming/Channels/101", "Conectado"},
      {"/a", "/a", unauthorized({}), false, {}, kProbeRefused},
      {"/a", "/a", "RTSP/1.0 403 Forbidden\r\n\r\n", false, {}, kProbeRefused},
      {"/a", "/a", k404, false, {}, kProbeNoSuchPath},
      {"/a", "/a", "RTSP/1.0 503 Service Unavailable\r\n\r\n", false, {}, camera_other_status(503)},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(in_turn({c.answer}));
    auto r = run_sync(probe_camera(request_for(peer.port(), std::nullopt, c.typed)));
    ASSERT_TRUE(r.ok()) << r.error();
    SCOPED_TRACE(c.typed + " / " + c.answer);
    expect_result(*r, c.ok, std::nullopt, c.path, 1, c.message);
    // No OPTIONS with a manual path, even without a hint.
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(path_of(peer.requests()[0]), c.sent);
  }
  // Exchange failures fail the command itself.
  ScriptedPeer web(in_turn({"HTTP/1.1 404 Not Found\r\n\r\n"}));
  auto not_rtsp = run_sync(probe_camera(request_for(web.port(), std::nullopt, std::string("/x"))));
  ASSERT_FALSE(not_rtsp.ok());
  EXPECT_EQ(not_rtsp.error(), camera_not_rtsp("HTTP/1.1 404 Not Found"));
  EXPECT_EQ(headline_part(not_rtsp.error()), "No es un servidor RTSP");
  std::uint16_t closed = mvtest::closed_port();
  auto refused = run_sync(probe_camera(request_for(closed, std::nullopt, std::string("/x"))));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), refused_text(closed));
  // A blank manual path means candidate mode.
  ScriptedPeer blank(in_turn({k200}));
  auto r = run_sync(probe_camera(request_for(blank.port(), std::string(""), std::string("  "))));
  ASSERT_TRUE(r.ok());
  expect_result(*r, true, "Hikvision", "/Streaming/Channels/102", 1, "Conectado (Hikvision)");
}

TEST(Probe, OptionsServerHeaderIsTheHint) {
  struct Case {
    std::string name;
    std::string options_answer;
    std::string first_path;
  };
  const Case cases[] = {
      {"Dahua server", "RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: Dahua Rtsp Server/3.0\r\n\r\n",
       "/cam/realmonitor?channel=3&subtype=1"},
      {"no Server header", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", "/Streaming/Channels/302"},
      {"OPTIONS not understood", "HTTP/1.1 400 Bad Request\r\n\r\n", "/Streaming/Channels/302"},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer([&](int fd, int, const std::string& req) {
      send_all(fd, req.rfind("OPTIONS", 0) == 0 ? c.options_answer : path_of(req) == c.first_path ? k200 : k404);
    });
    auto r = run_sync(probe_camera(request_for(peer.port(), std::nullopt, std::nullopt, 3)));
    ASSERT_TRUE(r.ok()) << r.error();
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->path, c.first_path);
    EXPECT_EQ(r->tried, 1u);
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "OPTIONS rtsp://127.0.0.1:" + std::to_string(peer.port()) +
                               "/ RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Morvask/0.1\r\n\r\n");
  }
  // A hint given as empty text: no OPTIONS, default order.
  ScriptedPeer peer(in_turn({k200}));
  auto r = run_sync(probe_camera(request_for(peer.port(), std::string(""))));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->brand, "Hikvision");
  EXPECT_EQ(request_line(peer.requests().at(0)).substr(0, 9), "DESCRIBE ");
}

TEST(Probe, SilentCameraEndsTheProbe) {
  ScriptedPeer peer([](int fd, int, const std::string&) { mvtest::stay_silent(fd); });
  auto r = run_sync(probe_camera(request_for(peer.port())));
  ASSERT_TRUE(r.ok()) << r.error();
  expect_result(*r, false, std::nullopt, std::nullopt, 1,
                "La cámara no contestó\n" + std::string(kCameraSilent) + "\nDetalle técnico: sin respuesta en 4 s");
  EXPECT_EQ(peer.requests().size(), 1u);
}

// What a server with live555's rules does: a fresh nonce with every 401, good
// only on the connection it was sent on. Counts the requests each connection
// carried and keeps the second one of each.
struct NoncePerConnection {
  std::string pass;
  std::mutex mutex{};
  std::vector<std::string> retries{};
  bool close_after_401 = false;

  static std::string read_request(int fd) {
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    return request;
  }
  static std::string uri_of(const std::string& request) {
    std::string line = request_line(request);
    std::size_t start = line.find(' ') + 1;
    return line.substr(start, line.rfind(' ') - start);
  }
  ScriptedPeer::Script script() {
    return [this](int fd, int index, std::string request) {
      const std::string nonce = "5b1d0c" + std::to_string(index);
      const std::string challenge = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Digest realm=\""
                                    "LIVE555 Streaming Media\", nonce=\"" +
                                    nonce + "\"\r\n" + (close_after_401 ? "Connection: close\r\n" : "") + "\r\n";
      for (int turn = 0; turn < 4; ++turn) {
        auto given = authorization_of(request);
        const std::string expected = "Digest username=\"admin\", realm=\"LIVE555 Streaming Media\", nonce=\"" + nonce +
                                     "\", uri=\"" + uri_of(request) + "\", response=\"" +
                                     python_digest("admin", "LIVE555 Streaming Media", pass, uri_of(request), nonce,
                                                   "") +
                                     "\"";
        if (given && *given == expected) {
          send_all(fd, k200);
          return;
        }
        send_all(fd, challenge);
        request = read_request(fd);
        if (request.empty()) return;
        std::lock_guard lock(mutex);
        retries.push_back(request);
      }
    };
  }
};

TEST(DescribePath, DigestRetryGoesOnTheConnectionThatGotTheNonce) {
  NoncePerConnection camera{"Clave-2024"};
  ScriptedPeer peer(camera.script());
  auto r = run_sync(probe_camera(ProbeRequest{"127.0.0.1", peer.port(), std::string(""), 1, "admin", "Clave-2024",
                                              std::string("/live/ch00_0")}));
  ASSERT_TRUE(r.ok()) << r.error();
  expect_result(*r, true, std::nullopt, "/live/ch00_0", 1, "Conectado");
  // One connection, two requests on it, counted as such.
  EXPECT_EQ(peer.requests().size(), 1u);
  ASSERT_EQ(camera.retries.size(), 1u);
  EXPECT_NE(camera.retries[0].find("\r\nCSeq: 2\r\n"), std::string::npos) << camera.retries[0];

  // A wrong password is refused on each candidate's own connection, and the
  // probe stops at the second as anywhere else.
  NoncePerConnection strict{"otra"};
  ScriptedPeer refusing(strict.script());
  auto refused = run_sync(probe_camera(request_for(refusing.port())));
  ASSERT_TRUE(refused.ok()) << refused.error();
  expect_result(*refused, false, std::nullopt, std::nullopt, 2, kProbeRefused);
  EXPECT_EQ(refusing.requests().size(), 2u);
  EXPECT_EQ(strict.retries.size(), 2u);
}

TEST(DescribePath, RetryOnAFreshConnectionWhenTheCameraSaysItCloses) {
  // "Connection: close" on the 401, with the socket still open: no use waiting
  // for an answer there.
  ScriptedPeer peer([](int fd, int index, const std::string& request) {
    if (!authorization_of(request)) {
      send_all(fd, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nConnection: close\r\n"
                   "WWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
      mvtest::stay_silent(fd);
      return;
    }
    send_all(fd, index == 1 ? k200 : k404);
  });
  auto r = run_sync(describe_path("127.0.0.1", peer.port(), "/s", "admin", "x"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("\r\nCSeq: 1\r\n"), std::string::npos);
  EXPECT_EQ(authorization_of(requests[1]), "Basic YWRtaW46eA==");
}

TEST(Probe, OnlyAnAnswerThatDescribesVideoIsAStream) {
  const std::string audio = "v=0\r\ns=x\r\nt=0 0\r\nm=audio 0 RTP/AVP 0\r\n";
  struct Case {
    std::string name;
    std::function<void(int fd)> answer;
    bool ok = false;
  };
  auto plain = [](std::string text) { return [text](int fd) { send_all(fd, text); }; };
  const Case cases[] = {
      {"an SDP with video", plain(k200), true},
      {"a typed SDP with parameters", plain(described(kVideoSdp, "Application/SDP; charset=utf-8")), true},
      {"an untyped SDP", plain(described(kVideoSdp, "")), true},
      {"no body", plain("RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: Hikvision-Webs\r\nContent-Length: 0\r\n\r\n"), false},
      {"no Content-Length", plain("RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\n\r\n" + kVideoSdp), false},
      {"audio only", plain(described(audio)), false},
      {"a web page", plain(described("<html>m=video 0 RTP/AVP 96</html>\r\n", "text/html")), false},
      {"a Content-Length that is not a number", plain("RTSP/1.0 200 OK\r\nContent-Length: 12a\r\n\r\n" + kVideoSdp),
       false},
      {"two Content-Lengths",
       plain("RTSP/1.0 200 OK\r\nContent-Length: 0\r\nContent-Length: " + std::to_string(kVideoSdp.size()) +
             "\r\n\r\n" + kVideoSdp),
       false},
      {"a body cut short", plain("RTSP/1.0 200 OK\r\nContent-Length: 900\r\n\r\n" + kVideoSdp), false},
      {"a header that never ends",
       [](int fd) {
         std::string chunk = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n";
         for (int i = 0; i < 4000 && send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; ++i)
           chunk = "X-Relleno-" + std::to_string(i) + ": 0123456789abcdef0123456789abcdef\r\n";
       }},
      {"a body of a million million bytes",
       [](int fd) {
         std::string part = "RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\nContent-Length: 1000000000000\r\n\r\n";
         for (int i = 0; i < 4000 && send(fd, part.data(), part.size(), MSG_NOSIGNAL) > 0; ++i) part = kVideoSdp;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer([&](int fd, int, const std::string&) { c.answer(fd); });
    auto r = run_sync(probe_camera(request_for(peer.port(), std::nullopt, std::string("/Streaming/Channels/101"))));
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.ok) {
      expect_result(*r, true, std::nullopt, "/Streaming/Channels/101", 1, "Conectado");
    } else {
      expect_result(*r, false, std::nullopt, std::nullopt, 1, camera_no_video());
      EXPECT_EQ(headline_part(r->message), "La cámara respondió, pero esa ruta no tiene video.");
    }
  }

  // Candidate mode: answers of 200 that describe nothing are walked past.
  ScriptedPeer peer([&](int fd, int, const std::string& req) {
    send_all(fd, path_of(req) == "/videoMain" ? k200 : "RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  auto r = run_sync(probe_camera(request_for(peer.port())));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->brand, "Foscam");
  EXPECT_EQ(r->path, "/videoMain");
  ScriptedPeer empty([&](int fd, int, const std::string&) { send_all(fd, "RTSP/1.0 200 OK\r\n\r\n"); });
  auto none = run_sync(probe_camera(request_for(empty.port())));
  ASSERT_TRUE(none.ok()) << none.error();
  const auto all = build_candidates(std::nullopt, 1);
  expect_result(*none, false, std::nullopt, std::nullopt, static_cast<std::uint32_t>(all.size()), kProbeNotFound);
}

TEST(Probe, FollowsRedirectsToTheSameCameraUpToThreeTimes) {
  std::uint16_t port = 0;
  ScriptedPeer peer([&](int fd, int, const std::string& req) {
    const std::string path = path_of(req);
    const std::string here = "rtsp://127.0.0.1:" + std::to_string(port);
    auto to = [&](const std::string& code, const std::string& where) {
      send_all(fd, "RTSP/1.0 " + code + "\r\nCSeq: 1\r\nLocation: " + where + "\r\n\r\n");
    };
    if (path == "/a") return to("302 Moved Temporarily", here + "/b");
    if (path == "/b") return to("301 Moved Permanently", "/c");
    if (path == "/c") {
      // The same credentials open the new place.
      if (authorization_of(req) == "Basic YWRtaW46c2VjcmV0bw==") return send_all(fd, k200);
      return send_all(fd, unauthorized({"WWW-Authenticate: Basic realm=\"x\""}));
    }
    if (path == "/far") return to("302 Found", "rtsp://192.0.2.7:" + std::to_string(port) + "/c");
    if (path == "/port") return to("302 Found", "rtsp://127.0.0.1:1/c");
    if (path == "/web") return to("302 Found", "http://127.0.0.1:" + std::to_string(port) + "/c");
    if (path == "/up1") return to("302 Found", "/up2");
    if (path == "/up2") return to("302 Found", "/up3");
    if (path == "/up3") return to("302 Found", "/up4");
    if (path == "/up4") return to("302 Found", "/c");
    if (path == "/up2b") return to("302 Found", "/up3b");
    if (path == "/up3b") return to("302 Found", "/up4b");
    if (path == "/up4b") return to("302 Found", "/c");
    if (path == "/Streaming/Channels/102") return to("302 Found", "/Streaming/Channels/102?transportmode=unicast");
    if (path == "/Streaming/Channels/102?transportmode=unicast") return send_all(fd, k200);
    send_all(fd, k404);
  });
  port = peer.port();
  struct Case {
    std::string typed;
    std::optional<std::string> found;
    std::string message;
  };
  const Case cases[] = {
      {"/a", "/c", "Conectado"},
      {"/c", "/c", "Conectado"},
      {"/up2b", "/c", "Conectado"},                      // three redirects
      {"/up1", std::nullopt, camera_other_status(302)},  // a fourth is not followed
      {"/far", std::nullopt, camera_other_status(302)},  // another host
      {"/port", std::nullopt, camera_other_status(302)},
      {"/web", std::nullopt, camera_other_status(302)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto r = run_sync(probe_camera(request_for(port, std::nullopt, c.typed)));
    ASSERT_TRUE(r.ok()) << r.error();
    expect_result(*r, c.found.has_value(), std::nullopt, c.found, 1, c.message);
  }
  // Candidates too: the found path is where the stream is.
  auto r = run_sync(probe_camera(request_for(port)));
  ASSERT_TRUE(r.ok()) << r.error();
  expect_result(*r, true, "Hikvision", "/Streaming/Channels/102?transportmode=unicast", 1, "Conectado (Hikvision)");
}

// ---- through the command router -------------------------------------------------

struct Router : mvtest::CommandApp {
  Result<Answer> call(const std::string& name, json args) {
    std::promise<Result<Answer>> done;
    invoke(router, env, name, std::move(args), [&](Result<Answer> r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  }
};

TEST(CameraCommands, ProbeCameraAnswersTheResultObject) {
  Router r;
  ScriptedPeer peer(in_turn({unauthorized({"WWW-Authenticate: Basic realm=\"x\""}), k200}));
  json args = {{"ip", "127.0.0.1"}, {"port", peer.port()}, {"hint", nullptr}, {"channel", 1},
               {"user", "admin"},   {"pass", "x"},         {"path", "cam/1"}};
  auto ok = r.call("probe_camera", args);
  ASSERT_TRUE(ok.ok()) << ok.error();
  // Byte for byte as the page receives it: the members in their fixed order.
  EXPECT_EQ(ok->dump(), R"({"ok":true,"brand":null,"path":"/cam/1","tried":1,"message":"Conectado"})");

  std::uint16_t closed = mvtest::closed_port();
  args["port"] = closed;
  auto failed = r.call("probe_camera", args);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), refused_text(closed));

  args["path"] = nullptr;
  args["hint"] = "";
  auto soft = r.call("probe_camera", args);
  ASSERT_TRUE(soft.ok()) << soft.error();
  EXPECT_EQ(soft->at("ok"), false);
  EXPECT_EQ(soft->at("tried"), 1);
  EXPECT_EQ(soft->at("message"), refused_text(closed));
}

TEST(CameraCommands, GuardedWhileLockedWithAStore) {
  Router r;
  r.state.config.with([](AppConfig& c) { c.local = Local{"Kiosco Norte", "kiosco", "duenio@example.com"}; });
  for (const char* name : {"scan_network", "probe_camera"}) {
    json args = std::string(name) == "scan_network"
                    ? json::object()
                    : json{{"ip", "127.0.0.1"}, {"port", 554}, {"hint", nullptr}, {"channel", 1},
                           {"user", "u"},       {"pass", "p"}, {"path", nullptr}};
    auto refused = r.call(name, args);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kSessionRequired);
  }
}

// ---- GStreamer's RTSP server ------------------------------------------------------

class RealServer : public ::testing::TestWithParam<const char*> {};

TEST_P(RealServer, ProbeFindsTheStreamOnlyWithTheRightCredentials) {
  GstServer server(GetParam(), "admin", "Clave-2024");
  ASSERT_NE(server.port, 0) << "the GStreamer RTSP server did not start";
  const auto all = build_candidates(std::nullopt, 1);
  const auto position = static_cast<std::uint32_t>(
      std::find_if(all.begin(), all.end(), [](const Candidate& c) { return c.path == "/h264Preview_01_sub"; }) -
      all.begin() + 1);

  // No hint: the OPTIONS "Server" names no brand, so the default order is walked.
  ProbeRequest right{"127.0.0.1", server.port, std::nullopt, 1, "admin", "Clave-2024", std::nullopt};
  auto found = run_sync(probe_camera(right));
  ASSERT_TRUE(found.ok()) << found.error();
  expect_result(*found, true, "Reolink", "/h264Preview_01_sub", position, "Conectado (Reolink)");

  ProbeRequest wrong{"127.0.0.1", server.port, std::string("Reolink RLC-510"), 1, "admin", "otra", std::nullopt};
  auto refused = run_sync(probe_camera(wrong));
  ASSERT_TRUE(refused.ok()) << refused.error();
  expect_result(*refused, false, std::nullopt, std::nullopt, 2, kProbeRefused);

  ProbeRequest manual{
      "127.0.0.1", server.port, std::nullopt, 1, "admin", "Clave-2024", std::string("h264Preview_01_main")};
  auto typed = run_sync(probe_camera(manual));
  ASSERT_TRUE(typed.ok()) << typed.error();
  expect_result(*typed, true, std::nullopt, "/h264Preview_01_main", 1, "Conectado");

  // describe_path answers its challenge; the 200 carries the server's name and SDP type.
  auto described = run_sync(describe_path("127.0.0.1", server.port, "/h264Preview_01_sub", "admin", "Clave-2024"));
  // The server's shared media is torn down after each client; a DESCRIBE that
  // arrives while the probe's is still going gets its 503, as from a camera.
  for (int again = 0; again < 5 && described.ok() && described->status == 503; ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    described = run_sync(describe_path("127.0.0.1", server.port, "/h264Preview_01_sub", "admin", "Clave-2024"));
  }
  ASSERT_TRUE(described.ok()) << described.error();
  EXPECT_EQ(described->status, 200);
  EXPECT_EQ(described->server, "GStreamer RTSP server");
  EXPECT_FALSE(header_values(described->text, "Content-Type").empty());
  auto denied = run_sync(describe_path("127.0.0.1", server.port, "/h264Preview_01_sub", "admin", "mal"));
  ASSERT_TRUE(denied.ok()) << denied.error();
  EXPECT_EQ(denied->status, 401);
}

INSTANTIATE_TEST_SUITE_P(Auth, RealServer, ::testing::Values("basic", "digest"));

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// ---- servers nobody here wrote ----------------------------------------------------

std::uint32_t position_of(const std::string& path) {
  const auto all = build_candidates(std::nullopt, 1);
  return static_cast<std::uint32_t>(
      std::find_if(all.begin(), all.end(), [&](const Candidate& c) { return c.path == path; }) - all.begin() + 1);
}

TEST(ThirdPartyServers, ProbeFindsVlcsStream) {
  mvtest::VlcServer vlc;
  ASSERT_NE(vlc.port, 0) << "VLC's RTSP output did not start";
  // No hint: its OPTIONS names no maker, so the default order is walked past
  // its 404s (each with an HTML body) to the path it serves.
  ProbeRequest any{"127.0.0.1", vlc.port, std::nullopt, 1, "", "", std::nullopt};
  auto found = run_sync(probe_camera(any));
  ASSERT_TRUE(found.ok()) << found.error();
  expect_result(*found, true, "Vivotek", "/live.sdp", position_of("/live.sdp"), "Conectado (Vivotek)");

  ProbeRequest typed{"127.0.0.1", vlc.port, std::nullopt, 1, "admin", "x", std::string("live.sdp")};
  auto manual = run_sync(probe_camera(typed));
  ASSERT_TRUE(manual.ok()) << manual.error();
  expect_result(*manual, true, std::nullopt, "/live.sdp", 1, "Conectado");
  typed.path = "/otra";
  auto missing = run_sync(probe_camera(typed));
  ASSERT_TRUE(missing.ok()) << missing.error();
  expect_result(*missing, false, std::nullopt, std::nullopt, 1, kProbeNoSuchPath);
}

TEST(ThirdPartyServers, ProbeFindsThePerlServersStream) {
  mvtest::PerlServer perl("/live");
  ASSERT_NE(perl.port, 0) << "rtsp-server-perl or its publisher did not start";
  ProbeRequest any{"127.0.0.1", perl.port, std::nullopt, 1, "admin", "x", std::nullopt};
  auto found = run_sync(probe_camera(any));
  ASSERT_TRUE(found.ok()) << found.error();
  expect_result(*found, true, "Genérica", "/live", position_of("/live"), "Conectado (Genérica)");
}

TEST(ThirdPartyServers, ProbeWithLive555RulesTakesTheRightPasswordOnly) {
  mvtest::TempDir dir;
  const std::string log = (dir.path / "pedidos.txt").string();
  mvtest::Live555Server server("admin", "Clave-2024", {"/stream1"}, log);
  ASSERT_NE(server.port, 0) << "the server with live555's rules did not start";

  ProbeRequest right{"127.0.0.1", server.port, std::string(""), 1, "admin", "Clave-2024", std::nullopt};
  auto found = run_sync(probe_camera(right));
  ASSERT_TRUE(found.ok()) << found.error();
  expect_result(*found, true, "Tapo / TP-Link", "/stream1", position_of("/stream1"), "Conectado (Tapo / TP-Link)");
  right.path = "stream1";
  auto typed = run_sync(probe_camera(right));
  ASSERT_TRUE(typed.ok()) << typed.error();
  expect_result(*typed, true, std::nullopt, "/stream1", 1, "Conectado");

  ProbeRequest wrong = right;
  wrong.pass = "Clave-2025";
  auto refused = run_sync(probe_camera(wrong));
  ASSERT_TRUE(refused.ok()) << refused.error();
  expect_result(*refused, false, std::nullopt, std::nullopt, 1, kProbeRefused);

  // Every request let through was the second on its connection.
  std::ifstream in(log);
  std::string connection, cseq, method, verdict;
  int let_through = 0;
  while (in >> connection >> cseq >> method >> verdict) {
    if (verdict != "ok") continue;
    ++let_through;
    EXPECT_EQ(cseq, "2") << connection << " " << method;
  }
  EXPECT_GE(let_through, 1);
}

}  // namespace
}  // namespace mv
