// The feed document, version order, endpoint placeholders and minisign files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/test_support.hpp"

#include "core/updates/install_outcome.hpp"
#include "core/updates/minisign.hpp"
#include "core/updates/release_feed.hpp"

using namespace mv;

namespace {

const FeedTarget kLinux{"linux", "x86_64", "makeself", "0.1.9"};

}  // namespace

TEST(SemVer, OrdersVersionsAsSemanticVersioningDoes) {
  struct Row {
    const char* a;
    const char* b;
    int sign;  // compare(a, b)
  };
  const Row rows[] = {
      {"0.1.9", "0.1.9", 0},
      {"0.1.10", "0.1.9", 1},
      {"0.2.0", "0.1.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
      {"10.0.0", "9.0.0", 1},
  };
  for (const Row& r : rows) {
    auto a = parse_semver(r.a), b = parse_semver(r.b);
    ASSERT_TRUE(a && b) << r.a << " " << r.b;
    auto c = compare(*a, *b);
    EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, r.sign) << r.a << " vs " << r.b;
  }
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.x", "1..3",
                          "1.2.3+", "99999999999999999999.0.0", "1.2.3-a b"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(ReleaseFeed, EndpointPlaceholdersAreFilledInEveryWrittenForm) {
  const std::string base = "https://descargas.example/api/descargas/latest.json";
  EXPECT_EQ(expand_endpoint(base, kLinux), base);
  EXPECT_EQ(expand_endpoint("https://h/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", kLinux),
            "https://h/linux/x86_64/0.1.9?k=makeself");
  EXPECT_EQ(expand_endpoint("https://h/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/{{target}}", kLinux),
            "https://h/linux-x86_64/linux");
}

TEST(ReleaseFeed, PicksTheInstallerForThisPlatformAndReadsTheRelease) {
  struct Row {
    const char* name;
    const char* body;
    std::optional<std::string> url;  // nothing: no newer version
    std::optional<std::string> notes = std::nullopt;
  };
  const Row rows[] = {
      {"kind-specific key first",
       R"({"version":"0.2.0","notes":"Arreglos","platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"s"},
           "linux-x86_64-makeself":{"url":"https://h/kind","signature":"s"}}})",
       "https://h/kind", "Arreglos"},
      {"plain key otherwise",
       R"({"version":"0.2.0","platforms":{"windows-x86_64-nsis":{"url":"https://h/win","signature":"s"},
           "linux-x86_64":{"url":"https://h/plain","signature":"s"}}})",
       "https://h/plain"},
      {"top-level url and signature",
       R"({"version":"0.2.0","notes":null,"pub_date":"2026-12-01T12:00:00Z","url":"https://h/top","signature":"s"})",
       "https://h/top"},
      {"same version", R"({"version":"0.1.9","url":"https://h/top","signature":"s"})", std::nullopt},
      {"older version", R"({"version":"0.1.8","url":"https://h/top","signature":"s"})", std::nullopt},
      {"pre-release of the running one", R"({"version":"0.1.9-rc.1","url":"u","signature":"s"})", std::nullopt},
  };
  for (const Row& r : rows) {
    auto got = parse_feed(r.body, kLinux);
    ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
    ASSERT_EQ(got->has_value(), r.url.has_value()) << r.name;
    if (!r.url) continue;
    EXPECT_EQ((*got)->url, *r.url) << r.name;
    EXPECT_EQ((*got)->version, "0.2.0") << r.name;
    EXPECT_EQ((*got)->notes, r.notes) << r.name;
    EXPECT_EQ((*got)->signature, "s") << r.name;
  }
}

TEST(ReleaseFeed, UnreadableDocumentsAreErrorsNotUpdates) {
  const char* bodies[] = {
      "",
      "<html>Bad gateway</html>",
      "[]",
      R"({"version":"0.2.0","version":"0.3.0","url":"u","signature":"s"})",  // repeated key
      R"({"notes":"sin versión","url":"u","signature":"s"})",
      R"({"version":2,"url":"u","signature":"s"})",
      R"({"version":"dos","url":"u","signature":"s"})",
      R"({"version":"0.2.0","notes":5,"url":"u","signature":"s"})",
      R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
      R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
      R"({"version":"0.2.0","platforms":{"linux-x86_64":"u"}})",
      R"({"version":"0.2.0","url":"","signature":"s"})",
  };
  for (const char* body : bodies) {
    auto got = parse_feed(body, kLinux);
    ASSERT_FALSE(got.ok()) << body;
    EXPECT_FALSE(got.error().empty()) << body;
  }
}

TEST(Minisign, KeysAndSignaturesOfTheWrongShapeAreRefused) {
  // A real key line and signature made by minisign 0.11 (key 65F57065E6F9C902).
  const std::string key_line = "RWQCyfnmZXD1ZWVztbAYJ2T2r25jpveNkZUJ/4ODvmwGreZxdndsUFPq";
  auto key = parse_minisign_key("untrusted comment: minisign public key 65F57065E6F9C902\n" + key_line + "\n");
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key->key_id[0], 0x02);  // stored little-endian: printed as ...C902
  EXPECT_TRUE(parse_minisign_key(key_line).ok());
  // minisign prints the key id without leading zeros: such files are shorter.
  const std::string short_file = "untrusted comment: minisign public key 35B8617A06A2AF\n"
                                 "RWSvogZ6Ybg1ADF8Nx5I/xQ0VjxWH1OeRoa5e74ZOLfgA4+J71PJZ8Xn\n";
  auto short_key = parse_minisign_key_base64(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzVCODYxN0EwNkEyQUYKUldTdm9nWjZZYmcx"
      "QURGOE54NUkveFEwVmp4V0gxT2VSb2E1ZTc0Wk9MZmdBNCtKNzFQSlo4WG4K");
  ASSERT_TRUE(short_key.ok()) << short_key.error();
  EXPECT_EQ(short_key->key_id, parse_minisign_key(short_file)->key_id);
  EXPECT_EQ(short_key->key_id[7], 0x00);  // the leading zeros
  const std::vector<std::string> bad_keys{"", key_line.substr(1), "comment\n" + key_line,
                                          "RWQCyfnmZXD1ZWVztbAYJ2T2r25jpveNkZUJ/4ODvmwGreZxdndsUFP!",
                                          // "Ex" instead of "Ed"
                                          "RXgCyfnmZXD1ZWVztbAYJ2T2r25jpveNkZUJ/4ODvmwGreZxdndsUFPq"};
  for (const std::string& bad : bad_keys) EXPECT_FALSE(parse_minisign_key(bad).ok()) << bad;

  const std::string sig_line(100, 'A');  // "\0\0..." decodes to no known algorithm
  const std::vector<std::string> bad_signatures{
      "", "untrusted comment: x\n",
      "untrusted comment: x\n" + sig_line + "\ntrusted comment: t\n" + std::string(88, 'A') + "\n",
      "trusted comment: x\n" + sig_line + "\nuntrusted comment: t\n" + std::string(88, 'A') + "\n",
      "untrusted comment: x\n" + sig_line + "\ntrusted comment: t\n" + std::string(88, 'A') + "\nmore\n"};
  for (const std::string& bad : bad_signatures) EXPECT_FALSE(parse_minisign_signature(bad).ok()) << bad;
  EXPECT_FALSE(parse_minisign_signature_base64("no es base64").ok());
}

TEST(Minisign, SignaturesMadeByMinisignHoldOnlyForTheirFileKeyAndComment) {
  // Made by minisign 0.11: key 6899476F29C0A24F, the default (prehashed) and the
  // legacy form of the same file, trusted comment "MV Cuentra release".
  const std::string key_text = "untrusted comment: minisign public key 6899476F29C0A24F\n"
                               "RWRPosApb0eZaIERqtNtrM5inHRFQfnqnO2zQwwGxwwHCSmmMFC8ahQ7\n";
  const std::string content = "Instalador de prueba de MV Cuentra 0.2.0\n";
  const std::string hashed =
      "untrusted comment: signature from minisign secret key\n"
      "RURPosApb0eZaNYhjkgH+OHyiDoc3FTX0msULG3Sw7xAdTTICUfZOS9EdAdqYkXen8O1w2F3DR8QVDMkl3d9RPAff3CCLgQjnA8=\n"
      "trusted comment: MV Cuentra release\n"
      "8z1Gd9JH7qHpFNNakWuL4uB2m9MFF5u41mFYp1LPaiTO1xfvw7/3kZoGJerM8e9gNiGirgYlpSfdVaTxw4eBBw==\n";
  const std::string legacy =
      "untrusted comment: signature from minisign secret key\n"
      "RWRPosApb0eZaH+YO02g4tXnX5bTNZwWf5cmxUzFMEp0ae5oB9PxBhMD1jA+Xygb1LQ0V8zJJetBD/JZ/PoolztZenAIFKtMOg0=\n"
      "trusted comment: MV Cuentra release\n"
      "0oxDtbkGzzvn/gS+xCfD5B6qMTc6I9zyZSI850oTGpc9rKOPIiP8FYxl8NREQ4QO7yu6Be0u+flnxC8SdlU4DA==\n";
  auto key = parse_minisign_key(key_text);
  ASSERT_TRUE(key.ok()) << key.error();
  MinisignKey other_key = *key;
  other_key.key_id[0] ^= 1;
  auto with_comment = [](std::string sig, const std::string& comment) {
    auto at = sig.find("MV Cuentra release");
    return sig.replace(at, 18, comment);
  };

  struct Row {
    const char* name;
    std::string signature;
    std::string file;
    const MinisignKey* key;
    std::string expected;  // empty: holds
  };
  const Row rows[] = {
      {"prehashed", hashed, content, &*key, ""},
      {"legacy", legacy, content, &*key, ""},
      {"prehashed, file changed", hashed, content + "rm -rf /\n", &*key,
       "la firma no corresponde al archivo descargado"},
      {"legacy, one byte changed", legacy, "i" + content.substr(1), &*key,
       "la firma no corresponde al archivo descargado"},
      {"trusted comment edited", with_comment(hashed, "MV Cuentra reLease"), content, &*key,
       "el comentario firmado fue alterado"},
      {"another key's id", hashed, content, &other_key, "la firma no es de la clave de MV Cuentra"},
  };
  test::TempDir dir;
  for (const Row& r : rows) {
    auto sig = parse_minisign_signature(r.signature);
    ASSERT_TRUE(sig.ok()) << r.name << ": " << sig.error();
    auto file = dir.path / "instalador.run";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << r.file;
    // In memory and read from the file in pieces: the same verdict.
    for (Status got : {verify_minisign(*r.key, *sig, r.file), verify_minisign_file(*r.key, *sig, file)}) {
      if (r.expected.empty()) {
        EXPECT_TRUE(got.ok()) << r.name << ": " << got.error();
      } else {
        ASSERT_FALSE(got.ok()) << r.name;
        EXPECT_EQ(got.error(), r.expected) << r.name;
      }
    }
  }
}

// The files a watching installer and the restarted program share.
TEST(InstallOutcome, StartedOnlyForTheVersionOnTrialAndTheNoteReadOnce) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("mv-outcome-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto read = [&](const char* name) {
    std::ifstream in(dir / name);
    std::string s;
    std::getline(in, s);
    return s;
  };
  mv::report_started(dir, "0.2.0");  // nobody watching
  EXPECT_FALSE(std::filesystem::exists(dir / ".mv-cuentra.started"));
  std::ofstream(dir / ".mv-cuentra.trial") << "0.2.0\n";
  mv::report_started(dir, "0.1.9");  // the old version, back after a rollback
  EXPECT_FALSE(std::filesystem::exists(dir / ".mv-cuentra.started"));
  mv::report_started(dir, "0.2.0");
  EXPECT_EQ(read(".mv-cuentra.started"), "0.2.0");

  EXPECT_EQ(mv::take_install_note(dir), std::nullopt);
  std::ofstream(dir / ".mv-cuentra.install-note") << "la versión 0.2.0 no llegó a abrirse en esta PC.\n";
  EXPECT_EQ(mv::take_install_note(dir), "la versión 0.2.0 no llegó a abrirse en esta PC.");
  EXPECT_EQ(mv::take_install_note(dir), std::nullopt);
  std::filesystem::remove_all(dir);
}
