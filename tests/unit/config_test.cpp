/*
 * Checks how an AppConfig travels to disk and back. One record, golden_config(), is compared byte
 * for byte with a stored fixture and read back from it. Bad input goes through two entry points:
 * parse_config gives no value for malformed text, while load_config gives a default record for a
 * malformed or missing file. Saving is tried against a blocked folder, a full device and a process
 * killed between or during writes.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/config/app_config.hpp"
#include "platform/error_text.hpp"
#include "platform/platform.hpp"
#include "test_support.hpp"

using namespace mv;
namespace fs = std::filesystem;

namespace {

// Shared by the golden tests and the kill test. Changing a value here changes the bytes that are
// saved, so the fixture must change with it.
AppConfig golden_config() {
  AppConfig c;
  c.local = Local{"Almacén Don Pepe", "tienda", "pepe@example.com"};
  c.remote = Remote{true, "https://pepe.example.com", false};
  c.dashboard_port = 8123;
  c.cameras.push_back(Camera{"entrada", "Entrada \"principal\"", "192.168.1.20", 554, "/Streaming/Channels/101",
                             "admin", "Hikvision", "tienda", true, std::nullopt});
  // Reverses the first camera where it matters: disabled, no brand, a url set, port 0, so both
  // states of each optional field reach the file.
  c.cameras.push_back(Camera{"prueba", "Prueba", "", 0, "", "", std::nullopt, "restaurante", false,
                             "rtsp://127.0.0.1:8554/prueba"});
  c.python = "python3";
  c.hub_dir = "/opt/hub";
  c.fotos.aceptadas = "2026-12-01T10:00:00-03:00";
  c.fotos.desde = 1764594000;
  // Listed in neither alphabetical nor byte order, so the golden bytes pin the order in which they
  // are written.
  c.fotos.ultimas = {{"pasillo", 2}, {"entrada", 1}, {"Z-cam", 3}};
  return c;
}

const std::string kGoldenPath = std::string(MV_SOURCE_DIR) + "/tests/fixtures/config_golden.json";

}  // namespace

TEST(ConfigFile, SavedBytesMatchTheGoldenFile) {
  test::TempDir dir;
  fs::path path = dir.path / "nested" / "folder" / "config.json";  // parents are created
  ASSERT_TRUE(save_config(path, golden_config()).ok());
  EXPECT_EQ(test::slurp(path), test::slurp(kGoldenPath));
}

TEST(ConfigFile, GoldenFileReadsBackToTheSameRecord) {
  AppConfig loaded = load_config(kGoldenPath);
  // A fixture that failed to load would come back as defaults, which differ from this record, so
  // the fallback cannot pass unnoticed.
  EXPECT_EQ(loaded, golden_config());
}

TEST(ConfigFile, DefaultsAreWrittenInFull) {
  // Unset optional values are written as null instead of being left out, and no newline follows
  // the last brace.
  EXPECT_EQ(render_config(AppConfig{}),
            "{\n  \"local\": null,\n  \"remote\": {\n    \"enabled\": false,\n    \"public_url\": \"\",\n"
            "    \"video\": false\n  },\n  \"dashboard_port\": 8000,\n  \"cameras\": [],\n"
            "  \"python\": \"python\",\n  \"hub_dir\": \"\",\n  \"fotos\": {\n    \"aceptadas\": null,\n"
            "    \"desde\": null,\n    \"cortadas\": null,\n    \"motivo\": null,\n    \"ultimas\": {},\n"
            "    \"error\": null\n  }\n}");
}

TEST(ConfigFile, LenientAboutOrderOmissionsAndUnknownKeys) {
  // The camera omits enabled, brand and url, which have fallbacks; a missing id or rubro is
  // rejected in the malformed table.
  auto c = parse_config(R"(  {"extra": {"a": [1, 2]}, "cameras": [{"rubro": "tienda", "user": "u", "path": "/p",
      "port": 554, "ip": "10.0.0.9", "name": "Caja", "id": "caja", "otro": 1}], "fotos": {"ultimas": {"caja": -5}}}
  )");
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->cameras.size(), 1u);
  EXPECT_TRUE(c->cameras[0].enabled);
  EXPECT_EQ(c->cameras[0].brand, std::nullopt);
  EXPECT_EQ(c->cameras[0].url, std::nullopt);
  EXPECT_EQ(c->fotos.ultimas.at("caja"), -5);
  EXPECT_EQ(c->dashboard_port, 8000);
  EXPECT_EQ(c->python, "python");
  EXPECT_FALSE(c->local.has_value());
  // Unknown members are gone after the next save.
  EXPECT_EQ(render_config(*c).find("extra"), std::string::npos);
  EXPECT_EQ(render_config(*c).find("otro"), std::string::npos);

  // An empty object is valid and means all defaults, whereas empty text is malformed.
  auto empty = parse_config("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, AppConfig{});
}

TEST(ConfigFile, MalformedFilesFallBackToDefaults) {
  const std::string cam_ok =
      R"({"id":"a","name":"A","ip":"1.2.3.4","port":554,"path":"/","user":"u","rubro":"tienda"})";
  struct Case {
    const char* what;
    std::string text;
  };
  // Rows with a NUL state their length, as the const char* constructor would stop at the NUL:
  // {"python":"py"} is 15 bytes, so 16 takes in the trailing NUL and 17 the brace after it. The
  // numeric desde row holds 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one.
  const Case cases[] = {
      {"duplicate top-level key", R"({"python": "a", "python": "b"})"},
      {"duplicate key inside a camera",
       R"({"cameras":[{"id":"a","id":"b","name":"A","ip":"","port":1,"path":"","user":"","rubro":"r"}]})"},
      {"duplicate key inside ultimas", R"({"fotos":{"ultimas":{"a":1,"a":2}}})"},
      {"port above 65535", R"({"dashboard_port": 70000})"},
      {"negative port", R"({"dashboard_port": -1})"},
      {"fractional port", R"({"dashboard_port": 8000.5})"},
      {"camera without id", R"({"cameras":[{"name":"A","ip":"","port":1,"path":"","user":"","rubro":"r"}]})"},
      {"camera without rubro", R"({"cameras":[{"id":"a","name":"A","ip":"","port":1,"path":"","user":""}]})"},
      {"local without owner_email", R"({"local":{"name":"x","rubro":"tienda"}})"},
      {"wrong type: enabled as text", R"({"remote":{"enabled":"yes"}})"},
      {"wrong type: cameras as object", R"({"cameras":{}})"},
      {"wrong type: remote null", R"({"remote":null})"},
      {"wrong type: desde as text", R"({"fotos":{"desde":"ayer"}})"},
      {"desde beyond 64 bits", R"({"fotos":{"desde":18446744073709551615}})"},
      {"trailing garbage", "{\"cameras\":[" + cam_ok + "]} x"},
      {"two objects", "{} {}"},
      {"not an object", "[]"},
      {"empty file", ""},
      {"invalid UTF-8 in a string", "{\"python\":\"\xff\xfe\"}"},
      {"comments", "{/* no */}"},
      {"byte-order mark before the object", "\xEF\xBB\xBF{\"python\":\"py\"}"},
      {"NUL then more bytes", std::string("{\"python\":\"py\"}\0{", 17)},
      {"NUL inside the object", std::string("{\"python\":\0\"py\"}", 16)},
      {"trailing NUL", std::string("{\"python\":\"py\"}\0", 16)},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parse_config(c.text).has_value());
    fs::path p = dir.path / "config.json";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    // Written by size, so bytes after a NUL reach the file too.
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    EXPECT_EQ(load_config(p), AppConfig{});
  }
  // The control case parses, so the table above fails for its own reasons.
  EXPECT_TRUE(parse_config("{\"cameras\":[" + cam_ok + "]}\n\t ").has_value());
}

TEST(ConfigFile, MissingFileGivesDefaultsAndSaveFailureIsReported) {
  test::TempDir dir;
  EXPECT_EQ(load_config(dir.path / "nope.json"), AppConfig{});

  // A regular file where the folder should be: the system's error comes back.
  fs::path blocker = dir.path / "blocker";
  std::FILE* f = std::fopen(blocker.c_str(), "wb");
  std::fclose(f);
  auto saved = save_config(blocker / "config.json", AppConfig{});
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().empty());
}

// A write that fails for lack of room says so in the user's words, not the system's.
TEST(ConfigFile, AWriteWithoutRoomSaysTheDiskIsFull) {
  // On Linux, writes to /dev/full fail with ENOSPC, so no real disk has to be filled.
  auto written = platform::write_file_durably("/dev/full", std::string(8192, 'x'));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo.");
  EXPECT_EQ(platform::error_text(std::make_error_code(std::errc::no_space_on_device)), written.error());
  // Other failures keep the system's own words.
  EXPECT_EQ(platform::error_text(std::make_error_code(std::errc::permission_denied)),
            std::make_error_code(std::errc::permission_denied).message());
}

// A process killed at any moment of a save leaves the old or the new file, whole.
TEST(ConfigFile, KilledDuringSavesNeverLeavesABrokenFile) {
  test::TempDir dir;
  fs::path path = dir.path / "config.json";
  AppConfig a = golden_config();
  AppConfig b = golden_config();
  for (int i = 0; i < 200; ++i)  // a larger file widens the window of a partial write
    b.cameras.push_back(Camera{"cam-" + std::to_string(i), "Cámara " + std::to_string(i), "192.168.1.30", 554, "/",
                               "admin", std::nullopt, "tienda", true, std::nullopt});
  // Puts a whole file in place first, so a child killed before finishing any save still leaves
  // something to parse.
  ASSERT_TRUE(save_config(path, a).ok());

  std::mt19937 rng(12345);
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    // Must stop on a failed fork: kill(-1, SIGKILL) would signal every process this user may
    // signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never ends by itself, so the child cannot run on into the rest of the test. Even i saves b
      // with 202 cameras, odd i saves a with 2.
      for (unsigned i = 0;; ++i) (void)save_config(path, (i % 2) ? a : b);
    }
    // Between 2000 and 21999 microseconds, so kills land at different points of the save loop.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 20000));
    ::kill(child, SIGKILL);
    // Reaping the child first means no save is still running when the file is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    // load_config would turn a broken file into defaults; parse_config reports it.
    auto parsed = parse_config(test::slurp(path));
    ASSERT_TRUE(parsed.has_value()) << "round " << round;
    EXPECT_TRUE(*parsed == a || *parsed == b);
  }
}
