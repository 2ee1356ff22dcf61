#include <gtest/gtest.h>

#include <vector>

#include "base/text_utf8.hpp"
#include "core/services/text_lines.hpp"

using namespace mv;

TEST(LossyUtf8, KeepsValidTextAndReplacesEachInvalidByte) {
  struct Case {
    std::string in, out;
  };
  // One case a line: a literal cut where its hex escape ends would get a line per piece.
  // clang-format off
  std::vector<Case> cases = {
      {"Terminó (0).", "Terminó (0)."},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                       // cut sequence at the end
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
      {"\xF0\x9F\x93\xB7 ok", "\xF0\x9F\x93\xB7 ok"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(LastLine, FollowsTheLineRules) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  std::vector<Case> cases = {
      {"", std::nullopt},        {"uno\ndos\n", "dos"}, {"uno\ndos", "dos"},
      {"uno\r\ndos\r\n", "dos"}, {"solo", "solo"},      {"uno\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(last_line(c.in), c.out) << c.in;
}

TEST(MaskCredentials, HidesPasswordsOfEveryAddressInALine) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"abriendo rtsp://admin:se%20creta@10.0.0.5:554/s1 ahora", "abriendo rtsp://admin:***@10.0.0.5:554/s1 ahora"},
      {"a http://u:p@h/x y rtsp://v:q@k:1/", "a http://u:***@h/x y rtsp://v:***@k:1/"},
      {"rtsp://solo-usuario@10.0.0.5/x", "rtsp://solo-usuario@10.0.0.5/x"},
      {"rtsp://10.0.0.5:554/x?u=a:b@c", "rtsp://10.0.0.5:554/x?u=a:b@c"},
      {"sin direcciones: a:b@c", "sin direcciones: a:b@c"},
      {"://raro:x@y", "://raro:x@y"},
      // Typed addresses whose password holds characters that also end an address.
      {"rtsp://admin:pa/ss@10.0.0.5:554/s1 x", "rtsp://admin:***@10.0.0.5:554/s1 x"},
      {"rtsp://admin:pa#ss@camara.local/s1", "rtsp://admin:***@camara.local/s1"},
      {"abriendo rtsp://admin:mi clave@10.0.0.5/s1 ahora", "abriendo rtsp://admin:***@10.0.0.5/s1 ahora"},
      {"rtsp://admin:a/b c#d?e@[fe80::1]:554/x", "rtsp://admin:***@[fe80::1]:554/x"},
      {"rtsp://u:a/b@h/x y rtsp://v:c#d@k:1/", "rtsp://u:***@h/x y rtsp://v:***@k:1/"},
      {"rtsp://admin:clave/1@10.0.0.5", "rtsp://admin:***@10.0.0.5"},
      {"rtsp://cam.local:554 conectado, avisar a ana@example.com",
       "rtsp://cam.local:554 conectado, avisar a ana@example.com"},
      {"rtsp://admin:sin-arroba/x", "rtsp://admin:sin-arroba/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_credentials(c.in), c.out) << c.in;
}

TEST(LineSplitter, SplitsAcrossChunksDropsCarriageReturnsAndBoundsLength) {
  std::vector<std::string> got;
  LineSplitter s([&](std::string l) { got.push_back(std::move(l)); }, 8);
  s.feed("uno\r");
  s.feed("\ndo");
  s.feed("s\n\nmuy-larga-sin-fin");
  s.feed("-todavia\ncola");
  s.finish();
  std::vector<std::string> want = {"uno", "dos", "", "muy-larg…", "cola"};
  EXPECT_EQ(got, want);
}

TEST(LineSplitter, KeepsMemoryBoundedOnEndlessLines) {
  std::size_t longest = 0, lines = 0;
  LineSplitter s([&](std::string l) {
    longest = std::max(longest, l.size());
    ++lines;
  });
  std::string chunk(8192, 'x');
  for (int i = 0; i < 2000; ++i) s.feed(chunk);  // 16 MB without a line break
  s.feed("\nfin\n");
  EXPECT_EQ(lines, 2u);
  EXPECT_LE(longest, kMaxLogLineBytes + 3);
}

TEST(CountingNews, OnlyTheAgentsOwnLinesForThisCameraCount) {
  struct Case {
    std::string id, line;
    std::optional<bool> news;
  };
  std::vector<Case> cases = {
      {"puerta", "Contando en la cámara puerta.", true},
      {"puerta", "Contando en la cámara puerta (sin zonas: plantilla del rubro).", true},
      {"puerta", "  Contando en la cámara puerta.\r", true},
      {"puerta", "Contando en la cámara puerta", true},
      {"puerta", "Contando en la cámara puerta2.", std::nullopt},  // another camera whose id starts alike
      {"puerta-2", "Contando en la cámara puerta.", std::nullopt},
      {"puerta", "Contando en la cámara caja.", std::nullopt},
      {"puerta", "ffmpeg: Contando en la cámara puerta.", std::nullopt},  // quoted inside another line
      {"puerta", "contando en la cámara puerta.", std::nullopt},
      {"", "Contando en la cámara .", std::nullopt},
      {"puerta", "La cámara no manda imagen desde hace 4 s; la sigo esperando.", false},
      {"puerta", "La cámara dejó de mandar imagen.", false},
      {"puerta", "Se perdió la imagen de la cámara puerta (ffmpeg terminó con 1)", false},
      {"puerta", "Terminó (1).", std::nullopt},
      {"puerta", "No se encontró la configuración puerta.yaml: uso los valores por defecto.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(counting_news(c.id, c.line), c.news) << c.id << " | " << c.line;
}

TEST(ReportsDiskFull, FindsTheSentenceAnywhereInTheLine) {
  EXPECT_TRUE(reports_disk_full("El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo."));
  EXPECT_TRUE(reports_disk_full("ERROR:    El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo."));
  EXPECT_FALSE(reports_disk_full("[Errno 28] No space left on device"));
  EXPECT_FALSE(reports_disk_full("Terminó (1)."));
}
