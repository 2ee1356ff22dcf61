#include "core/cameras/camera_failures.hpp"

#include <boost/asio/error.hpp>

#include "base/failure_text.hpp"
#include "base/text_utf8.hpp"
#include "core/cameras/snapshot.hpp"
#include "platform/error_text.hpp"

namespace mv {

namespace asio = boost::asio;

namespace {

bool any_of(const boost::system::error_code& ec, std::initializer_list<boost::system::error_code> codes) {
  for (const auto& c : codes)
    if (ec == c) return true;
  return false;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

// The first line of what a non-RTSP server sent, short enough to read.
std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  line = trim(line);
  if (line.size() > 120) line = line.substr(0, 120);
  return utf8_lossy(line);
}

constexpr std::string_view kModuleFailed = "No se pudo sacar una imagen de la cámara: ";

// Clauses for the wizard's "No llegó la imagen (…)": the cause, in plain words.
std::string preview_cause(std::string_view ffmpeg) {
  // ffmpeg writes "<address>: <what happened>"; only the last part is read, so
  // the digits of an address or a port are never taken for a status.
  std::size_t colon = ffmpeg.rfind(": ");
  std::string low = unicode_lower(colon == std::string_view::npos ? ffmpeg : ffmpeg.substr(colon + 2));
  if (contains_any(low, {"401", "unauthorized", "403", "forbidden"})) return "La cámara rechazó el usuario o la clave";
  if (contains_any(low, {"404", "not found"})) return "La cámara no tiene video en esa ruta";
  if (contains_any(low, {"connection refused"})) return "La cámara no aceptó la conexión de video";
  if (contains_any(low, {"no route to host", "unreachable", "timed out", "timeout"})) return "La cámara no respondió";
  if (contains_any(low, {"name or service not known", "resolve", "name resolution", "no address associated"}))
    return "No se encontró la dirección del video";
  if (contains_any(low, {"connection reset", "broken pipe", "end of file"})) return "La cámara cortó el video";
  if (contains_any(low, {"invalid data", "codec", "decod", "unsupported"}))
    return "La cámara manda un video que no se puede mostrar";
  return "La cámara no mandó una imagen";
}

}  // namespace

std::string camera_connect_timeout() {
  return with_advice(kRtspConnectTimeout, kCameraUnreachable, "sin respuesta al conectar en 4 s");
}

std::string camera_silent() { return with_advice(kRtspNoAnswer, kCameraSilent, "sin respuesta en 4 s"); }

std::string camera_connect_failure(const boost::system::error_code& ec, std::uint16_t port) {
  std::string headline = kRtspConnectFailed + platform::error_text(ec);
  if (ec == asio::error::connection_refused)
    return with_advice(headline, "En esa dirección hay un equipo, pero no atiende video en el puerto " +
                                     std::to_string(port) +
                                     ". Revisá el puerto RTSP (casi siempre es 554) y que el RTSP esté activado en "
                                     "la cámara.");
  if (any_of(ec, {asio::error::host_unreachable, asio::error::network_unreachable, asio::error::network_down,
                  asio::error::timed_out}))
    return with_advice(headline, kCameraUnreachable);
  if (any_of(ec, {asio::error::host_not_found, asio::error::host_not_found_try_again, asio::error::no_data,
                  asio::error::service_not_found}))
    return with_advice(headline, kCameraNoName);
  if (any_of(ec, {asio::error::access_denied, asio::error::no_permission}))
    return with_advice(headline, kCameraBlocked);
  if (any_of(ec, {asio::error::connection_reset, asio::error::connection_aborted}))
    return with_advice(headline, kCameraCut);
  return with_advice(headline, kCameraNoConnection);
}

std::string camera_exchange_failure(const boost::system::error_code& ec) {
  std::string headline = platform::error_text(ec);
  if (any_of(ec, {asio::error::connection_reset, asio::error::connection_aborted, asio::error::broken_pipe,
                  asio::error::eof, asio::error::shut_down}))
    return with_advice(headline, kCameraCut);
  if (any_of(ec, {asio::error::host_unreachable, asio::error::network_unreachable, asio::error::network_down,
                  asio::error::timed_out}))
    return with_advice(headline, kCameraUnreachable);
  return with_advice(headline, kCameraNoConnection);
}

std::string camera_unforeseen(std::string_view what) {
  std::string headline(trim(what));
  if (headline.empty()) headline = "Error inesperado";
  return with_advice(headline, kCameraNoConnection);
}

std::string camera_not_rtsp(std::string_view answer) {
  std::string line = first_line(answer);
  // Nothing at all before the connection closed: the camera hung up on us.
  if (line.empty()) return with_advice(kRtspNotRtsp, kCameraCut, "cerró la conexión sin responder");
  return with_advice(kRtspNotRtsp, kCameraNotRtsp, "respondió: " + line);
}

std::string camera_other_status(std::uint16_t status) {
  return with_advice("La cámara respondió " + std::to_string(status) + ".", kCameraOtherPath);
}

std::string camera_no_video() {
  return with_advice("La cámara respondió, pero esa ruta no tiene video.", kCameraOtherPath,
                     "RTSP 200 sin descripción SDP de video");
}

std::string preview_failure(std::string_view error) {
  std::string_view line = trim(error);
  // Our own texts and the snapshot module's plain ones are already what the owner should read.
  for (std::string_view plain :
       {std::string_view(kSnapshotSlow), std::string_view(kSnapshotSilent),
        std::string_view("La cámara no mandó imagen a tiempo."),
        std::string_view("No se pudo sacar una imagen de la cámara."),
        std::string_view("No se pudo abrir la transmisión de prueba. Revisá que la PC tenga internet.")})
    if (line == plain) return std::string(line);
  if (line.rfind(kSnapshotNoPython, 0) == 0)
    return with_advice(std::string(line),
                       "Falta una parte de MV Cuentra en esta PC. Volvé a instalarla o llamá a soporte.");
  if (line.rfind(kModuleFailed, 0) == 0) {
    std::string_view ffmpeg = line.substr(kModuleFailed.size());
    return with_detail(preview_cause(ffmpeg), ffmpeg);
  }
  // Anything else (an unforeseen failure, another version of the module) is
  // detail, under the plainest true sentence.
  return with_detail(kSnapshotSilent, line);
}

}  // namespace mv
