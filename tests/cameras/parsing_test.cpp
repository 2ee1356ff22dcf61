// The text side of camera finding: RTSP status lines, headers, challenges and
// Authorization values; the brand path table; ONVIF probes and answers.
#include <gtest/gtest.h>

#include "base/std_regex.hpp"

#include "core/cameras/brand_paths.hpp"
#include "core/cameras/onvif_text.hpp"
#include "core/cameras/rtsp_auth.hpp"
#include "core/cameras/rtsp_text.hpp"
#include "core/cameras/scan.hpp"
#include "base/text_utf8.hpp"
#include "test_support.hpp"

namespace mv {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// RFC 2617 response computed by Python's hashlib, independently of our MD5 code.
std::string python_digest(const std::string& user, const std::string& realm, const std::string& pass,
                          const std::string& method, const std::string& uri, const std::string& nonce,
                          const std::string& qop, const std::string& nc, const std::string& cnonce) {
  static const char* kScript =
      "import hashlib,sys\n"
      "h=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
      "u,r,p,m,uri,n,qop,nc,cn=sys.argv[1:]\n"
      "ha1=h(u+':'+r+':'+p); ha2=h(m+':'+uri)\n"
      "print(h(':'.join([ha1,n,nc,cn,qop,ha2])) if qop else h(':'.join([ha1,n,ha2])),end='')\n";
  return mvtest::run_capture({"/usr/bin/python3", "-c", kScript, user, realm, pass, method, uri, nonce, qop, nc,
                              cnonce});
}

TEST(RtspText, StatusLineRule) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> status;
  };
  const Case cases[] = {
      {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", 200},
      {"RTSP/1.0 +200 OK\r\n", 200},
      {"RTSP/1.0 0401 Unauthorized\r\n", 401},
      {"RTSP/1.0\t404\tNot Found\r\n", 404},
      {"RTSP/1.0 65535 Max\r\n", 65535},
      {"RTSP/2.0 451", 451},
      {"RTSP/ 200 OK", 200},
      {"  RTSP/1.0 200 OK", 200},
      {"RTSP/1.0 65536 Too big\r\n", std::nullopt},
      {"RTSP/1.0 99999999999999999999 X", std::nullopt},
      {"RTSP/1.0 20O OK\r\n", std::nullopt},
      {"RTSP/1.0 -200 OK\r\n", std::nullopt},
      {"RTSP/1.0 + 200\r\n", std::nullopt},
      {"RTSP/1.0\r\n200 OK\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\n\r\n", std::nullopt},
      {"rtsp/1.0 200 OK\r\n", std::nullopt},
      {"RTSP", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rtsp_status_code(c.text), c.status) << c.text;
}

TEST(RtspText, HeaderValuesIgnoreNameCaseAndTrim) {
  const std::string text = "RTSP/1.0 401 Unauthorized\r\n"
                           "server:  Cam:Srv 1.0 \r\n"
                           "WWW-Authenticate: Basic realm=\"a\"\r\n"
                           "X: y\n"
                           "  www-authenticate :Digest realm=\"b\", nonce=\"n\"\r\n"
                           "no colon here\r\n"
                           "\r\n";
  EXPECT_EQ(header_values(text, "Server"), std::vector<std::string>{"Cam:Srv 1.0"});
  EXPECT_EQ(header_values(text, "WWW-AUTHENTICATE"),
            (std::vector<std::string>{"Basic realm=\"a\"", "Digest realm=\"b\", nonce=\"n\""}));
  EXPECT_EQ(header_values(text, "x"), std::vector<std::string>{"y"});
  EXPECT_TRUE(header_values(text, "CSeq").empty());
  EXPECT_EQ(header_values("Server: last line without end", "server"),
            std::vector<std::string>{"last line without end"});
}

TEST(RtspText, RequestTextIsExact) {
  EXPECT_EQ(rtsp_request_text("OPTIONS", "rtsp://10.0.0.9:554/", std::nullopt),
            "OPTIONS rtsp://10.0.0.9:554/ RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Morvask/0.1\r\n\r\n");
  EXPECT_EQ(rtsp_request_text("DESCRIBE", "rtsp://h:8554/s", std::string("Basic eDp5")),
            "DESCRIBE rtsp://h:8554/s RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Morvask/0.1\r\n"
            "Accept: application/sdp\r\nAuthorization: Basic eDp5\r\n\r\n");
  // Only exactly "DESCRIBE" asks for SDP.
  EXPECT_EQ(rtsp_request_text("describe", "rtsp://h:1/", std::nullopt).find("Accept"), std::string::npos);
}

TEST(RtspText, DigestParameters) {
  struct Case {
    std::string text;
    Params params;
  };
  const Case cases[] = {
      {R"x( realm="IP Camera(23014)", nonce="a1b2", stale="FALSE")x",
       {{"realm", "IP Camera(23014)"}, {"nonce", "a1b2"}, {"stale", "FALSE"}}},
      {R"x(realm=plain , nonce = "x,y" ,qop="auth,auth-int",opaque=5ccc)x",
       {{"realm", "plain"}, {"nonce", "x,y"}, {"qop", "auth,auth-int"}, {"opaque", "5ccc"}}},
      {R"x(,, realm="a=b", ,nonce="unterminated)x", {{"realm", "a=b"}, {"nonce", "unterminated"}}},
      {R"x(realm="r" trailing words without equals)x", {{"realm", "r"}}},
      {R"x(nonce="" , realm=)x", {{"nonce", ""}, {"realm", ""}}},
      {R"x(a="x"b=c)x", {{"a", "x"}, {"b", "c"}}},
      {"   ", {}},
      {"no pairs", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_digest_params(c.text), c.params) << c.text;
}

TEST(RtspText, ChallengeChoice) {
  auto with = [](std::initializer_list<std::string> headers) {
    std::string t = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n";
    for (const std::string& h : headers) t += h + "\r\n";
    return t + "\r\n";
  };
  struct Case {
    std::string name, text;
    std::optional<Challenge::Scheme> scheme;
    std::string realm, nonce;
    std::optional<std::string> opaque, qop;
  };
  using S = Challenge::Scheme;
  const Case cases[] = {
      {"basic only", with({"WWW-Authenticate: Basic realm=\"cam\""}), S::basic, "", "", {}, {}},
      {"digest", with({"WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\""}), S::digest, "r", "n1", {}, {}},
      {"basic first, digest second",
       with({"WWW-Authenticate: Basic realm=\"r\"", "WWW-Authenticate: Digest nonce=\"n2\""}),
       S::digest,
       "",
       "n2",
       {},
       {}},
      {"nonce-less digest then basic",
       with({"WWW-Authenticate: Digest realm=\"r\"", "WWW-Authenticate: Basic realm=\"r\""}),
       S::basic,
       "",
       "",
       {},
       {}},
      {"only the first digest counts",
       with({"WWW-Authenticate: Digest realm=\"r\"", "WWW-Authenticate: Digest realm=\"r\", nonce=\"late\""}),
       std::nullopt,
       "",
       "",
       {},
       {}},
      {"lowercase names and scheme",
       with({"www-authenticate: digest REALM=\"R\", Nonce=\"N\", OPAQUE=\"o\", QOP=\"auth\""}), S::digest, "R", "N",
       "o", "auth"},
      {"first occurrence wins",
       with({"WWW-Authenticate: Digest nonce=\"a\", nonce=\"b\", realm=\"x\", realm=\"y\""}),
       S::digest,
       "x",
       "a",
       {},
       {}},
      {"other scheme", with({"WWW-Authenticate: Bearer realm=\"r\""}), std::nullopt, "", "", {}, {}},
      {"bare Digest word", with({"WWW-Authenticate: Digest"}), std::nullopt, "", "", {}, {}},
      {"bare Basic word", with({"WWW-Authenticate: Basic"}), S::basic, "", "", {}, {}},
      {"no header", with({}), std::nullopt, "", "", {}, {}},
  };
  for (const Case& c : cases) {
    auto got = parse_challenge(c.text);
    ASSERT_EQ(got.has_value(), c.scheme.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->scheme, *c.scheme) << c.name;
    EXPECT_EQ(got->realm, c.realm) << c.name;
    EXPECT_EQ(got->nonce, c.nonce) << c.name;
    EXPECT_EQ(got->opaque, c.opaque) << c.name;
    EXPECT_EQ(got->qop, c.qop) << c.name;
  }
}

TEST(RtspText, WhatAnAnswerSaysAboutItsBody) {
  struct Length {
    std::string head;
    std::optional<std::uint64_t> length;
  };
  const Length lengths[] = {
      {"RTSP/1.0 200 OK\r\n\r\n", 0},
      {"RTSP/1.0 200 OK\r\ncontent-length:  42 \r\n\r\n", 42},
      {"RTSP/1.0 200 OK\r\nContent-Length: 1000000000000\r\n\r\n", 1000000000000ull},
      {"RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", std::nullopt},
      {"RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
      {"RTSP/1.0 200 OK\r\nContent-Length:\r\n\r\n", std::nullopt},
      {"RTSP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 5},
      {"RTSP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", std::nullopt},
  };
  for (const Length& c : lengths) EXPECT_EQ(content_length(c.head), c.length) << c.head;

  EXPECT_TRUE(says_close("RTSP/1.0 401 Unauthorized\r\nConnection: Keep-Alive, Close\r\n\r\n"));
  EXPECT_FALSE(says_close("RTSP/1.0 401 Unauthorized\r\nConnection: keep-alive\r\nX-Closed: close\r\n\r\n"));

  const std::string video = "v=0\r\ns=x\r\nm=audio 0 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n";
  EXPECT_TRUE(describes_video("Content-Type: application/sdp\r\n", video));
  EXPECT_TRUE(describes_video("content-type: APPLICATION/SDP;charset=UTF-8\r\n", video));
  EXPECT_TRUE(describes_video("CSeq: 1\r\n", video));
  EXPECT_FALSE(describes_video("Content-Type: text/parameters\r\n", video));
  EXPECT_FALSE(describes_video("CSeq: 1\r\n", "<html>\nm=video 0 RTP/AVP 96\n"));
  EXPECT_FALSE(describes_video("Content-Type: application/sdp\r\n", "v=0\r\nm=audio 0 RTP/AVP 0\r\n"));
  EXPECT_FALSE(describes_video("Content-Type: application/sdp\r\n", "v=0\r\na=x:m=video 0\r\n"));
}

TEST(RtspText, RedirectsThatStayOnTheSameCamera) {
  struct Case {
    std::string location;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"rtsp://192.168.1.64:8554/live/main", "/live/main"},
      {"RTSP://192.168.1.64:8554/a?b=c&d", "/a?b=c&d"},
      {"rtsp://192.168.1.64:8554", "/"},
      {"rtsp://otro:clave@192.168.1.64:8554/b", "/b"},  // our credentials, not these
      {" /relativa ", "/relativa"},
      {"rtsp://192.168.1.64/b", std::nullopt},  // 554, not 8554
      {"rtsp://192.168.1.65:8554/b", std::nullopt},
      {"rtsp://192.168.1.64.example:8554/b", std::nullopt},
      {"rtsp://192.168.1.64:85540/b", std::nullopt},
      {"rtsp://192.168.1.64:/b", std::nullopt},
      {"rtsps://192.168.1.64:8554/b", std::nullopt},
      {"http://192.168.1.64:8554/b", std::nullopt},
      {"relativa", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(same_camera_redirect(c.location, "192.168.1.64", 8554), c.path) << c.location;
  EXPECT_EQ(same_camera_redirect("rtsp://CAMARA.local/x", "camara.local", 554), "/x");
}

TEST(RtspAuth, BasicIsBase64OfUserColonPass) {
  Challenge basic;
  // Known answers: RFC 7617's example and a UTF-8 password.
  EXPECT_EQ(authorization_value(basic, "Aladdin", "open sesame", "DESCRIBE", "rtsp://x/"),
            "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(authorization_value(basic, "admin", "contraseña", "DESCRIBE", "rtsp://x/"),
            "Basic YWRtaW46Y29udHJhc2XDsWE=");
  EXPECT_EQ(authorization_value(basic, "", "", "DESCRIBE", "rtsp://x/"), "Basic Og==");
}

TEST(RtspAuth, DigestMatchesIndependentComputation) {
  ASSERT_TRUE(std::regex_match(std::string(kDigestCnonce), std::regex("[0-9a-f]{10}")));
  const std::string uri = "rtsp://192.168.1.64:554/Streaming/Channels/102";
  struct Case {
    std::optional<std::string> offered_qop, opaque;
    std::string used_qop;  // empty: no qop
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},        {"auth", std::nullopt, "auth"},
      {"auth,auth-int", std::nullopt, "auth"}, {" auth-int , auth ", "5ccc069c403ebaf9f0171e9517f40e41", "auth"},
      {"auth-int", std::nullopt, "auth-int"},  {std::nullopt, "opaque-value", ""},
  };
  for (const Case& c : cases) {
    Challenge ch;
    ch.scheme = Challenge::Scheme::digest;
    ch.realm = "IP Camera(C6492)";
    ch.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    ch.qop = c.offered_qop;
    ch.opaque = c.opaque;
    std::string response = python_digest("admin", ch.realm, "Clave.2024", "DESCRIBE", uri, ch.nonce, c.used_qop,
                                         "00000001", std::string(kDigestCnonce));
    ASSERT_EQ(response.size(), 32u);
    std::string expected = "Digest username=\"admin\", realm=\"IP Camera(C6492)\", "
                           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"" +
                           uri + "\", response=\"" + response + "\"";
    if (!c.used_qop.empty())
      expected += ", qop=" + c.used_qop + ", nc=00000001, cnonce=\"" + std::string(kDigestCnonce) + "\"";
    if (c.opaque) expected += ", opaque=\"" + *c.opaque + "\"";
    EXPECT_EQ(authorization_value(ch, "admin", "Clave.2024", "DESCRIBE", uri), expected)
        << c.offered_qop.value_or("(no qop)");
  }
  // RFC 2617's own example (qop auth, its cnonce and nc) through our MD5 path.
  EXPECT_EQ(md5_hex("Mufasa:testrealm@host.com:Circle Of Life"), "939e7578ed9e3c518a452acee763bce9");
}

TEST(BrandPaths, DefaultListHas44Candidates) {
  auto list = build_candidates(std::nullopt, 1);
  ASSERT_EQ(list.size(), 44u);
  EXPECT_EQ(list.front().path, "/Streaming/Channels/102");
  EXPECT_EQ(list.front().brand, "Hikvision");
  EXPECT_EQ(list.back().path, "/video1");
  EXPECT_EQ(list.back().brand, "Genérica");
  std::set<std::string> paths;
  for (const Candidate& c : list) {
    EXPECT_TRUE(paths.insert(c.path).second) << "repeated " << c.path;
    EXPECT_EQ(c.path.front(), '/');
    EXPECT_EQ(c.path.find("{ch}"), std::string::npos);
    // A shared path keeps the label of the first brand that lists it.
    const std::map<std::string, std::string> first_lister = {
        {"/stream1", "Tapo / TP-Link"}, {"/media/video1", "Uniview"}, {"/h264/ch1/sub/av_stream", "Hikvision"}};
    if (auto it = first_lister.find(c.path); it != first_lister.end()) {
      EXPECT_EQ(c.brand, it->second);
    }
  }
  std::vector<std::string> generic;
  for (const Candidate& c : list)
    if (c.brand == "Genérica") generic.push_back(c.path);
  EXPECT_EQ(generic, (std::vector<std::string>{"/", "/live", "/live/ch00_1", "/ch0_1.h264", "/video1"}));
  // An empty hint is no hint.
  auto empty = build_candidates(std::string(""), 1);
  ASSERT_EQ(empty.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(empty[i].path, list[i].path);
}

TEST(BrandPaths, ChannelIsTextNotArithmetic) {
  struct Case {
    std::uint32_t channel;
    std::string first, dahua_main;
  };
  const Case cases[] = {{0, "/Streaming/Channels/102", "/cam/realmonitor?channel=1&subtype=0"},
                        {1, "/Streaming/Channels/102", "/cam/realmonitor?channel=1&subtype=0"},
                        {3, "/Streaming/Channels/302", "/cam/realmonitor?channel=3&subtype=0"},
                        {12, "/Streaming/Channels/1202", "/cam/realmonitor?channel=12&subtype=0"}};
  for (const Case& c : cases) {
    auto list = build_candidates(std::nullopt, c.channel);
    EXPECT_EQ(list.front().path, c.first);
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const Candidate& x) { return x.path == c.dahua_main; }));
  }
}

TEST(BrandPaths, HintPutsMatchingBrandsFirst) {
  struct Case {
    std::string hint;
    std::vector<std::string> leading;  // brand labels of the first distinct brands
  };
  const Case cases[] = {
      {"HIKVISION DS-7608NI", {"Hikvision"}},
      {"Dahua Rtsp Server/3.0", {"Dahua"}},
      {"tp-link C200", {"Tapo / TP-Link", "TP-Link VIGI"}},
      {"XMeye NVR", {"Xiongmai / XMeye"}},
      {"Wisenet XNO-6080R", {"Hanwha / Wisenet"}},
      {"UniFi G4", {"Ubiquiti / UniFi"}},
      {"REOLIN\u212A RLC-510A", {"Reolink"}},  // Unicode lowercase: the Kelvin sign becomes k
      {"İMOU Cruiser", {"Hikvision"}},         // capital dotted I becomes i + combining dot: no match
  };
  for (const Case& c : cases) {
    auto list = build_candidates(c.hint, 1);
    std::vector<std::string> brands;
    for (const Candidate& x : list)
      if (brands.empty() || brands.back() != x.brand) brands.push_back(x.brand);
    ASSERT_GE(brands.size(), c.leading.size());
    EXPECT_EQ(std::vector<std::string>(brands.begin(), brands.begin() + c.leading.size()), c.leading) << c.hint;
  }
  auto dahua = build_candidates(std::string("Dahua Rtsp Server"), 1);
  EXPECT_EQ(dahua[0].path, "/cam/realmonitor?channel=1&subtype=1");
  EXPECT_EQ(dahua[2].path, "/Streaming/Channels/102");  // Hikvision next, table order

  struct Match {
    std::string label, hint;
    bool matches;
  };
  const Match matches[] = {{"Tapo / TP-Link", "tp-link", true}, {"Tapo / TP-Link", "tap", false},
                           {"Axis", "axis q1615", true},        {"Axis", "", false},
                           {"Ubiquiti / UniFi", "unifi", true}, {"Hanwha / Wisenet", "a hanwha", true},
                           {"TP-Link VIGI", "vigi c340", true}, {"Bosch", "bosc", false}};
  for (const Match& m : matches) EXPECT_EQ(brand_matches(m.label, m.hint), m.matches) << m.label << " / " << m.hint;
}

TEST(OnvifText, MessageIdFromClock) {
  EXPECT_EQ(onvif_message_id_from_nanos(1'700'000'000'000'000'000), "00000000-0000-0000-1797-9cfe362a0000");
  EXPECT_EQ(onvif_message_id_from_nanos(0), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(onvif_message_id_from_nanos(-5), "00000000-0000-0000-0000-000000000000");
  auto before_1970 = std::chrono::system_clock::time_point(std::chrono::seconds(-100));
  EXPECT_EQ(onvif_message_id(before_1970), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(std::regex_match(onvif_message_id(std::chrono::system_clock::now()),
                               std::regex("0{8}-0{4}-0{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
}

TEST(OnvifText, ProbeMessageBytes) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
      "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
      "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">\n"
      "<e:Header><w:MessageID>uuid:00000000-0000-0000-1797-9cfe362a0000</w:MessageID>"
      "<w:To e:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
      "<w:Action e:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action>"
      "</e:Header>\n"
      "<e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body>\n"
      "</e:Envelope>";
  EXPECT_EQ(onvif_probe_message("00000000-0000-0000-1797-9cfe362a0000"), expected);
}

TEST(OnvifText, TagText) {
  struct Case {
    std::string xml, name;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"<d:XAddrs> http://a/ </d:XAddrs>", "XAddrs", "http://a/"},
      {"<XAddrs>x</XAddrs>", "XAddrs", "x"},
      {"<wsd:XAddrs attr=\"1\">y</wsd:XAddrs>", "XAddrs", "y"},
      {"<?xml version=\"1.0\"?><a:b:XAddrs>z</a:b:XAddrs>", "XAddrs", "z"},
      {"<d:XAddrs/><d:XAddrs>second</d:XAddrs>", "XAddrs", "second"},
      {"<d:xaddrs>lower</d:xaddrs>", "XAddrs", std::nullopt},
      {"<d:XAddrs>no end tag", "XAddrs", std::nullopt},
      {"<d:XAddrs>", "XAddrs", std::nullopt},
      {"<d:XAddrs", "XAddrs", std::nullopt},
      {"<d:XAddrs><i>inner</i></d:XAddrs>", "XAddrs", "<i>inner"},
      {"</d:XAddrs>text</x>", "XAddrs", std::nullopt},
      {"<d:XAddrs></d:XAddrs>", "XAddrs", ""},
      {"", "XAddrs", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_text(c.xml, c.name), c.text) << c.xml;
}

TEST(OnvifText, HostOfAddress) {
  struct Case {
    std::string address;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"http://192.168.1.64/onvif/device_service", "192.168.1.64"},
      {"http://192.168.1.64:8080/onvif/device_service", "192.168.1.64"},
      {"http://[fe80::1%25eth0]:80/onvif", "fe80::1%25eth0"},
      {"http://[2001:db8::5/onvif", "2001:db8::5"},
      {"http://camara-patio.local", "camara-patio.local"},
      {"http:///path", std::nullopt},
      {"http://:80/", std::nullopt},
      {"urn:uuid:1234", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(host_of_address(c.address), c.host) << c.address;
}

TEST(OnvifText, HintFromScopes) {
  struct Case {
    std::string scopes;
    std::optional<std::string> hint;
  };
  // One case a line: a literal cut where its hex escape ends would get a line per piece.
  // clang-format off
  const Case cases[] = {
      {"onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/HIKVISION "
       "onvif://www.onvif.org/hardware/DS-7608NI onvif://www.onvif.org/location/city/hangzhou",
       "HIKVISION DS-7608NI"},
      {"onvif://www.onvif.org/name/Front_Door%20Cam", "Front Door Cam"},
      {"onvif://www.onvif.org/name/HIKVISION onvif://www.onvif.org/mfr/HIKVISION", "HIKVISION"},
      {"onvif://www.onvif.org/manufacturer/Ac%C3%A9rrimo", "Acérrimo"},
      {"onvif://www.onvif.org/name/50%", "50%"},
      {"onvif://www.onvif.org/name/a%zzb", "a%zzb"},
      {"onvif://www.onvif.org/name/%4", "%4"},
      {"onvif://www.onvif.org/name/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
      {"onvif://www.onvif.org/name/__", std::nullopt},
      {"onvif://www.onvif.org/name/x/hardware/y", "x/hardware/y y"},
      {"onvif://www.onvif.org/type/NetworkVideoTransmitter", std::nullopt},
      {"", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(hint_from_scopes(c.scopes), c.hint) << c.scopes;
}

std::string match_answer(const std::string& xaddrs_element, const std::string& scopes_element) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>" + scopes_element +
         xaddrs_element + "</d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(OnvifText, AnswersBecomeDevices) {
  std::vector<OnvifDevice> devices;
  const std::string scopes = "<d:Scopes>onvif://www.onvif.org/name/NVR onvif://www.onvif.org/hardware/X1</d:Scopes>";
  // IPv6 listed first wins over the IPv4 one.
  EXPECT_TRUE(record_answer(devices,
                            match_answer("<d:XAddrs>http://[fd00::7]/onvif/device_service "
                                         "http://192.168.1.7/onvif/device_service</d:XAddrs>",
                                         scopes),
                            "192.168.1.7"));
  // Same device answering our second probe.
  EXPECT_FALSE(record_answer(devices, match_answer("<d:XAddrs>http://[fd00::7]/x</d:XAddrs>", ""), "192.168.1.7"));
  // Empty XAddrs, or none at all: not a probe match.
  EXPECT_FALSE(record_answer(devices, match_answer("<d:XAddrs>  </d:XAddrs>", scopes), "192.168.1.8"));
  EXPECT_FALSE(record_answer(devices, match_answer("", scopes), "192.168.1.8"));
  EXPECT_FALSE(record_answer(devices, "not xml at all", "192.168.1.8"));
  // No prefix, no Scopes, no host in any XAddr: the sender's address.
  EXPECT_TRUE(record_answer(devices, match_answer("<XAddrs>urn:uuid:42 soap.udp://:3702</XAddrs>", ""), "192.168.1.9"));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].ip, "fd00::7");
  EXPECT_EQ(devices[0].xaddrs, (std::vector<std::string>{"http://[fd00::7]/onvif/device_service",
                                                         "http://192.168.1.7/onvif/device_service"}));
  EXPECT_EQ(devices[0].hint, "NVR X1");
  EXPECT_EQ(devices[1].ip, "192.168.1.9");
  EXPECT_EQ(devices[1].hint, std::nullopt);
}

TEST(ScanMerge, MergeAndOrder) {
  using boost::asio::ip::make_address_v4;
  std::vector<OnvifDevice> onvif = {
      {"nvr-deposito.local", {"http://nvr-deposito.local/onvif"}, "NVR"},
      {"192.168.77.100", {"http://192.168.77.100/onvif"}, "Dahua IPC"},
      {"fd00::9", {"http://[fd00::9]/onvif"}, std::nullopt},
      {"192.168.77.10", {"http://192.168.77.10/onvif"}, "HIKVISION"},
  };
  std::vector<PortHit> hits = {
      {make_address_v4("192.168.77.2"), 8554},
      {make_address_v4("192.168.77.100"), 8554},
      {make_address_v4("192.168.77.2"), 554},
      {make_address_v4("192.168.77.9"), 554},
  };
  auto found = merge_found(onvif, hits);
  struct Row {
    std::string ip;
    std::uint16_t port;
    bool onvif;
    std::optional<std::string> hint;
  };
  const Row expected[] = {
      {"192.168.77.2", 8554, false, std::nullopt},  // both open: the first hit
      {"192.168.77.9", 554, false, std::nullopt},   // 9 before 10: numeric order
      {"192.168.77.10", 554, true, "HIKVISION"},    // ONVIF without open port
      {"192.168.77.100", 8554, true, "Dahua IPC"},  // ONVIF with 8554 only
      {"nvr-deposito.local", 554, true, "NVR"},     // names and IPv6 last, in merge order
      {"fd00::9", 554, true, std::nullopt},
  };
  ASSERT_EQ(found.size(), std::size(expected));
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].ip, expected[i].ip) << i;
    EXPECT_EQ(found[i].port, expected[i].port) << i;
    EXPECT_EQ(found[i].onvif, expected[i].onvif) << i;
    EXPECT_EQ(found[i].hint, expected[i].hint) << i;
  }
  EXPECT_EQ(to_json(found[0]).dump(), R"x({"ip":"192.168.77.2","port":8554,"onvif":false,"hint":null})x");
  EXPECT_TRUE(merge_found({}, {}).empty());
}

TEST(ScanMerge, SweepsTheOwnSlash24WithoutThePc) {
  auto hosts = sweep_hosts(Ipv4{192, 168, 1, 20});
  ASSERT_EQ(hosts.size(), 253u);
  EXPECT_EQ(hosts.front().to_string(), "192.168.1.1");
  EXPECT_EQ(hosts[18].to_string(), "192.168.1.19");
  EXPECT_EQ(hosts[19].to_string(), "192.168.1.21");
  EXPECT_EQ(hosts.back().to_string(), "192.168.1.254");
  EXPECT_EQ(sweep_hosts(Ipv4{10, 0, 0, 1}).front().to_string(), "10.0.0.2");
}

// The decoder's rule, case by case: what is valid stays, and each maximal
// subpart of an ill-formed sequence is one U+FFFD (Unicode's chapter 3
// practice, the one WHATWG's decoder follows).
TEST(TextUtf8, OneReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string in, out;
  };
  // One case a line: a literal cut where its hex escape ends would get a line per piece.
  // clang-format off
  const Case cases[] = {
      {"U+007F", "\x7F", "\x7F"},
      {"U+0080", "\xC2\x80", "\xC2\x80"},
      {"U+07FF", "\xDF\xBF", "\xDF\xBF"},
      {"U+0800", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"U+D7FF, just below the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"U+10000", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a cut three-byte start before a letter", "\xE2\x82" "A", r + "A"},
      {"a cut two-byte start at the end", "\xC3", r},
      {"a cut three-byte start at the end", "\xE2\x82", r},
      {"a cut four-byte start at the end", "\xF0\x9F\x93", r},
      {"a cut four-byte start before a space", "\xF0\x9F\x93 ok", r + " ok"},
      {"a lone continuation byte", "\x80", r},
      {"two continuation bytes", "\x80\xBF", r + r},
      {"overlong two-byte NUL", "\xC0\x80", r + r},
      {"overlong two-byte U+007F", "\xC1\xBF", r + r},
      {"overlong three-byte", "\xE0\x80\x80", r + r + r},
      {"overlong three-byte U+07FF", "\xE0\x9F\xBF", r + r + r},
      {"overlong four-byte", "\xF0\x80\x80\x80", r + r + r + r},
      {"overlong four-byte U+FFFF", "\xF0\x8F\xBF\xBF", r + r + r + r},
      {"high surrogate", "\xED\xA0\x80", r + r + r},
      {"low surrogate", "\xED\xBF\xBF", r + r + r},
      {"a surrogate pair in CESU-8", "\xED\xA0\xBD\xED\xB3\xB7", r + r + r + r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"F5, never a start", "\xF5\x80\x80\x80", r + r + r + r},
      {"a five-byte form", "\xF8\x88\x80\x80\x80", r + r + r + r + r},
      {"a six-byte form", "\xFC\x84\x80\x80\x80\x80", r + r + r + r + r + r},
      {"FE and FF", "\xFE\xFF", r + r},
      {"mixed runs", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.what;
}

TEST(TextUtf8, Utf16LengthOfValidTextOnly) {
  struct Case {
    std::string in;
    std::optional<std::size_t> units;
  };
  // One case a line: a literal cut where its hex escape ends would get a line per piece.
  // clang-format off
  const Case cases[] = {
      {"", 0},
      {"clave", 5},
      {"ca\xC3\xB1o", 4},
      {"\xE2\x82\xAC", 1},                    // U+20AC, three bytes, one unit
      {"\xF0\x9F\x93\xB7" "x", 3},            // U+1F4F7 takes a surrogate pair
      {"\xF4\x8F\xBF\xBF", 2},
      {"\xE2\x82" "A", std::nullopt},
      {"\xC0\x80", std::nullopt},             // overlong
      {"\xED\xA0\x80", std::nullopt},         // surrogate
      {"\xF4\x90\x80\x80", std::nullopt},     // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", std::nullopt}, // five-byte form
      {"ok\xC3", std::nullopt},               // cut at the end
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(utf16_length(c.in), c.units) << c.in;
}

TEST(TextUtf8, LossyDecodingAndWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  // One case a line: a literal cut where its hex escape ends would get a line per piece.
  // clang-format off
  const Case cases[] = {
      {"plain", "plain"},
      {"ca\xC3\xB1o", "ca\xC3\xB1o"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},          // truncated sequence: one replacement
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
  EXPECT_EQ(trim("\xC2\xA0 \t x y \r\n\xE3\x80\x80"), "x y");
  EXPECT_EQ(split_whitespace("RTSP/1.0\xC2\xA0" "200 OK"), (std::vector<std::string_view>{"RTSP/1.0", "200", "OK"}));
  // clang-format on
  EXPECT_EQ(unicode_lower("ÁRBOL Ñandú HIKVISION"), "árbol ñandú hikvision");
}

TEST(TextUtf8, UnicodeLowercaseCoversEveryScript) {
  struct Case {
    std::string in, out;
  };
  // One case a line: a literal cut where its hex escape ends would get a line per piece.
  // clang-format off
  const Case cases[] = {
      {" DUEÑA@Example.COM ", " dueña@example.com "},
      {"CÁMARA DEPÓSITO ÇÃO", "cámara depósito ção"},
      {"\u01C4\u01C5 \u1E9E", "\u01C6\u01C6 \u00DF"},        // Latin Extended-B digraphs, capital sharp s
      {"\u0531\u0532\u0533", "\u0561\u0562\u0563"},           // Armenian
      {"\u10A0\u13A0", "\u2D00\uAB70"},                         // Georgian Asomtavruli, Cherokee
      {"\uFF21\uFF22\uFF23", "\uFF41\uFF42\uFF43"},           // full-width Latin
      {"\U00010400\U000104B0", "\U00010428\U000104D8"},         // Deseret, Osage: four-byte letters
      {"\u0130stanbul", "i\u0307stanbul"},                       // full mapping of the dotted capital I
      {"\u212A\u2126\u212B", "k\u03C9\u00E5"},                 // Kelvin, Ohm and Angstrom signs
      {"\u0394\u0399\u0391\u039D\u0391 \u0416\u0415\u041D\u042F", "\u03B4\u03B9\u03B1\u03BD\u03B1 \u0436\u0435\u043D\u044F"},
      {"A\xFF" "B\xE2\x82", "a\xFF" "b\xE2\x82"},              // stray bytes pass through untouched
      {"\u00DF 123 \u4E2D", "\u00DF 123 \u4E2D"},               // nothing to lower
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// The endpoint reference a device keeps when its address changes: the
// match's own Address, not one a header carries, and nothing when absent.
TEST(OnvifText, AnswersKeepTheDevicesEndpointReference) {
  auto answer = [](const std::string& header, const std::string& body_ref, const std::string& ip) {
    return "<?xml version=\"1.0\"?><e:Envelope><e:Header>" + header +
           "</e:Header><e:Body><d:ProbeMatches><d:ProbeMatch>" + body_ref + "<d:XAddrs>http://" + ip +
           "/onvif/device_service</d:XAddrs></d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>";
  };
  std::vector<OnvifDevice> devices;
  ASSERT_TRUE(record_answer(
      devices,
      answer(
          "<a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address></a:ReplyTo>",
          "<a:EndpointReference><a:Address> urn:uuid:4f2a-cam </a:Address></a:EndpointReference>", "192.168.1.70"),
      "192.168.1.70"));
  ASSERT_TRUE(record_answer(devices, answer("", "", "192.168.1.71"), "192.168.1.71"));
  ASSERT_TRUE(record_answer(devices,
                            answer("", "<EndpointReference><Address></Address></EndpointReference>", "192.168.1.72"),
                            "192.168.1.72"));
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].endpoint, "urn:uuid:4f2a-cam");
  EXPECT_EQ(devices[1].endpoint, std::nullopt);
  EXPECT_EQ(devices[2].endpoint, std::nullopt);
}

}  // namespace
}  // namespace mv
