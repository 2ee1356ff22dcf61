// What the owner reads when a camera cannot be reached or sends no picture:
// the exchange's own fixed sentence, then plain Spanish that says what to do
// on its own line, then the system's or ffmpeg's own words as the technical
// detail, whatever language the system speaks.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "base/failure_text.hpp"
#include "core/cameras/camera_failures.hpp"
#include "core/cameras/snapshot.hpp"
#include "platform/error_text.hpp"

namespace mv {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

TEST(FailureText, SentenceThenAdviceThenOneLineOfDetail) {
  struct Case {
    std::string text, headline, plain, detail;
  };
  const Case cases[] = {
      {with_detail("Revisá la cámara.", ""), "Revisá la cámara.", "Revisá la cámara.", ""},
      {with_detail("Revisá la cámara.", "   "), "Revisá la cámara.", "Revisá la cámara.", ""},
      {with_detail("Revisá la cámara.", "Connection refused"), "Revisá la cámara.", "Revisá la cámara.",
       "Connection refused"},
      // A detail of several lines is kept to one, so it cannot look like more texts.
      {with_detail("A.", " Traceback\r\nOSError: x \n"), "A.", "A.", "Traceback  OSError: x"},
      {with_advice("La cámara no contestó", "Reiniciala."), "La cámara no contestó",
       "La cámara no contestó\nReiniciala.", ""},
      {with_advice("La cámara no contestó", ""), "La cámara no contestó", "La cámara no contestó", ""},
      {with_advice("No es un servidor RTSP", "Revisá el puerto.", "respondió: HTTP/1.1 200 OK"),
       "No es un servidor RTSP", "No es un servidor RTSP\nRevisá el puerto.", "respondió: HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(headline_part(c.text), c.headline);
    EXPECT_EQ(plain_part(c.text), c.plain);
    EXPECT_EQ(detail_part(c.text), c.detail);
  }
  // Whole, it reads as it is shown.
  EXPECT_EQ(with_advice("No es un servidor RTSP", "Revisá el puerto.", "respondió: x"),
            "No es un servidor RTSP\nRevisá el puerto.\nDetalle técnico: respondió: x");
}

TEST(CameraFailures, ConnectionErrorsKeepTheExchangesSentenceThenSayWhatToDo) {
  const std::string refused =
      "En esa dirección hay un equipo, pero no atiende video en el puerto 8554. Revisá el puerto RTSP (casi siempre "
      "es 554) y que el RTSP esté activado en la cámara.";
  struct Case {
    error_code ec;
    std::string advice;
  };
  const Case cases[] = {
      {asio::error::connection_refused, refused},
      {asio::error::host_unreachable, kCameraUnreachable},
      {asio::error::network_unreachable, kCameraUnreachable},
      {asio::error::network_down, kCameraUnreachable},
      {asio::error::timed_out, kCameraUnreachable},
      {asio::error::host_not_found, kCameraNoName},
      {asio::error::host_not_found_try_again, kCameraNoName},
      {asio::error::access_denied, kCameraBlocked},
      {asio::error::no_permission, kCameraBlocked},
      {asio::error::connection_reset, kCameraCut},
      {asio::error::address_in_use, kCameraNoConnection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ec.message());
    std::string text = camera_connect_failure(c.ec, 8554);
    EXPECT_EQ(text, "No se pudo conectar: " + platform::error_text(c.ec) + "\n" + c.advice);
    EXPECT_TRUE(detail_part(text).empty());
  }
  EXPECT_EQ(camera_connect_timeout(), "La cámara no responde (tiempo agotado)\n" + std::string(kCameraUnreachable) +
                                          "\nDetalle técnico: sin respuesta al conectar en 4 s");
  EXPECT_EQ(camera_silent(),
            "La cámara no contestó\n" + std::string(kCameraSilent) + "\nDetalle técnico: sin respuesta en 4 s");
}

TEST(CameraFailures, ExchangeErrorsAndAnswersThatAreNotRtsp) {
  struct Case {
    std::string what, text, headline, advice, detail;
  };
  const Case cases[] = {
      {"reset", camera_exchange_failure(asio::error::connection_reset),
       platform::error_text(asio::error::connection_reset), kCameraCut, ""},
      {"broken pipe", camera_exchange_failure(asio::error::broken_pipe), platform::error_text(asio::error::broken_pipe),
       kCameraCut, ""},
      {"unreachable", camera_exchange_failure(asio::error::host_unreachable),
       platform::error_text(asio::error::host_unreachable), kCameraUnreachable, ""},
      {"other", camera_exchange_failure(asio::error::no_buffer_space),
       platform::error_text(asio::error::no_buffer_space), kCameraNoConnection, ""},
      {"web server", camera_not_rtsp("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n"),
       "No es un servidor RTSP", kCameraNotRtsp, "respondió: HTTP/1.1 401 Unauthorized"},
      {"bare line", camera_not_rtsp("SSH-2.0-OpenSSH_9.2\n"), "No es un servidor RTSP", kCameraNotRtsp,
       "respondió: SSH-2.0-OpenSSH_9.2"},
      {"long line", camera_not_rtsp(std::string(300, 'x')), "No es un servidor RTSP", kCameraNotRtsp,
       "respondió: " + std::string(120, 'x')},
      {"nothing", camera_not_rtsp(""), "No es un servidor RTSP", kCameraCut, "cerró la conexión sin responder"},
      {"other status", camera_other_status(503), "La cámara respondió 503.",
       "Revisá la ruta o dejala vacía para probar las habituales de cada marca.", ""},
      {"no video", camera_no_video(), "La cámara respondió, pero esa ruta no tiene video.",
       "Revisá la ruta o dejala vacía para probar las habituales de cada marca.",
       "RTSP 200 sin descripción SDP de video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(headline_part(c.text), c.headline);
    EXPECT_EQ(plain_part(c.text), c.headline + "\n" + c.advice);
    EXPECT_EQ(detail_part(c.text), c.detail);
  }
}

TEST(CameraFailures, PreviewFailuresBecomeAPlainClauseWithTheModulesWordsAsDetail) {
  const std::string module = "No se pudo sacar una imagen de la cámara: ";
  const std::string where = "rtsp://admin:***@192.168.1.64:554/cam/realmonitor?channel=1&subtype=1: ";
  struct Case {
    std::string error, plain, detail;
  };
  const Case cases[] = {
      // Already plain: as they are.
      {kSnapshotSlow, kSnapshotSlow, ""},
      {kSnapshotSilent, kSnapshotSilent, ""},
      {"La cámara no mandó imagen a tiempo.", "La cámara no mandó imagen a tiempo.", ""},
      {"No se pudo sacar una imagen de la cámara.", "No se pudo sacar una imagen de la cámara.", ""},
      {"No se pudo abrir la transmisión de prueba. Revisá que la PC tenga internet.",
       "No se pudo abrir la transmisión de prueba. Revisá que la PC tenga internet.", ""},
      // ffmpeg's words, by what they say.
      {module + where + "method DESCRIBE failed: 401 Unauthorized", "La cámara rechazó el usuario o la clave",
       where + "method DESCRIBE failed: 401 Unauthorized"},
      {module + where + "Server returned 404 Not Found", "La cámara no tiene video en esa ruta",
       where + "Server returned 404 Not Found"},
      {module + where + "Connection refused", "La cámara no aceptó la conexión de video", where + "Connection refused"},
      {module + where + "No route to host", "La cámara no respondió", where + "No route to host"},
      {module + where + "Connection timed out", "La cámara no respondió", where + "Connection timed out"},
      {module + "https://x.example/live: Failed to resolve hostname x.example: Name or service not known",
       "No se encontró la dirección del video",
       "https://x.example/live: Failed to resolve hostname x.example: Name or service not known"},
      {module + where + "Connection reset by peer", "La cámara cortó el video", where + "Connection reset by peer"},
      {module + where + "Invalid data found when processing input", "La cámara manda un video que no se puede mostrar",
       where + "Invalid data found when processing input"},
      {module + where + "Something nobody foresaw", "La cámara no mandó una imagen",
       where + "Something nobody foresaw"},
      // A port or an address with a status's digits in it is not a status.
      {module + "rtsp://192.168.1.40:4040/a: Invalid data found when processing input",
       "La cámara manda un video que no se puede mostrar",
       "rtsp://192.168.1.40:4040/a: Invalid data found when processing input"},
      // Ours and the unforeseen: detail under the plainest true sentence.
      {std::string(kSnapshotNoPython).append("No such file or directory"),
       std::string(kSnapshotNoPython)
           .append("No such file or directory\nFalta una parte de MV Cuentra en esta PC. Volvé a "
                   "instalarla o llamá a soporte."),
       ""},
      {"La captura de imagen falló: [Errno 28] No space left on device", kSnapshotSilent,
       "La captura de imagen falló: [Errno 28] No space left on device"},
      {"Traceback (most recent call last):", kSnapshotSilent, "Traceback (most recent call last):"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::string text = preview_failure(c.error);
    EXPECT_EQ(plain_part(text), c.plain);
    EXPECT_EQ(detail_part(text), c.detail);
  }
}

}  // namespace
}  // namespace mv
