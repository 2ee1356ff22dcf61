#pragma once
// What the owner reads when a camera cannot be reached or shows no picture:
// the exchange's own fixed sentence first ("La cámara no contestó", "No es un
// servidor RTSP", "No se pudo conectar: " and the system's words), then a plain
// Spanish line that says what to do, then any technical words as the detail
// (base/failure_text.hpp). The advice depends on what went wrong, never on the
// language the system speaks.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace mv {

// What to do, on the line after the fixed sentence.
inline constexpr const char* kCameraUnreachable =
    "Revisá que la cámara esté prendida, conectada a la misma red que esta PC y que la IP sea la correcta.";
inline constexpr const char* kCameraSilent =
    "Aceptó la conexión pero no contestó. Revisá que el puerto sea el de video RTSP (casi siempre es 554) o "
    "reiniciá la cámara.";
inline constexpr const char* kCameraNotRtsp =
    "En ese puerto hay otro servicio, no video RTSP. Revisá el puerto RTSP de la cámara (casi siempre es 554).";
inline constexpr const char* kCameraCut =
    "La cámara cortó la conexión. Esperá un momento y probá de nuevo; si sigue así, reiniciá la cámara.";
inline constexpr const char* kCameraNoName =
    "No encontramos ningún equipo con ese nombre. Escribí la IP de la cámara, por ejemplo 192.168.1.64.";
inline constexpr const char* kCameraBlocked =
    "Esta PC no deja conectarse a la cámara. Revisá el antivirus o el cortafuegos (firewall) de esta PC.";
inline constexpr const char* kCameraNoConnection =
    "Revisá que la cámara esté prendida y conectada a la misma red que esta PC.";
inline constexpr const char* kCameraOtherPath =
    "Revisá la ruta o dejala vacía para probar las habituales de cada marca.";

inline constexpr const char* kRtspConnectTimeout = "La cámara no responde (tiempo agotado)";
inline constexpr const char* kRtspConnectFailed = "No se pudo conectar: ";
inline constexpr const char* kRtspNoAnswer = "La cámara no contestó";
inline constexpr const char* kRtspNotRtsp = "No es un servidor RTSP";

// No connection within the limit.
std::string camera_connect_timeout();
// Connected, but no answer within a read's limit.
std::string camera_silent();
// A connection to the camera failed with `ec` (port: the one that was tried).
std::string camera_connect_failure(const boost::system::error_code& ec, std::uint16_t port);
// Sending to or reading from a connected camera failed with `ec`.
std::string camera_exchange_failure(const boost::system::error_code& ec);
// Something unforeseen failed with the system's `what`.
std::string camera_unforeseen(std::string_view what);
// Connected, but the answer is not RTSP; `answer` is what came back, if anything.
std::string camera_not_rtsp(std::string_view answer);
// The probe's manual path answered with a status other than 200, 401, 403 or 404.
std::string camera_other_status(std::uint16_t status);
// The probe's manual path answered 200, but with no video described.
std::string camera_no_video();

// The preview's failure: the snapshot's error text (its own, or the snapshot
// module's last line) made into a short plain clause for the wizard's sentence
// "No llegó la imagen (…)", with the module's words as the detail.
std::string preview_failure(std::string_view snapshot_error);

}  // namespace mv
