#pragma once
// What the owner reads when a camera cannot be reached or shows no picture:
// one plain Spanish line that says what to do, then the system's or ffmpeg's
// own words as the technical detail (base/failure_text.hpp). The wording
// depends on what went wrong, never on the language the system speaks.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace mv {

inline constexpr const char* kCameraUnreachable =
    "La cámara no respondió en esa dirección. Revisá que esté prendida, conectada a la misma red que esta PC "
    "y que la IP sea la correcta.";
inline constexpr const char* kCameraSilent =
    "La cámara aceptó la conexión pero no contestó. Revisá que el puerto sea el de video RTSP (casi siempre "
    "es 554) o reiniciá la cámara.";
inline constexpr const char* kCameraNotRtsp =
    "En ese puerto hay otro servicio, no video RTSP. Revisá el puerto RTSP de la cámara (casi siempre es 554).";
inline constexpr const char* kCameraCut =
    "La cámara cortó la conexión. Esperá un momento y probá de nuevo; si sigue así, reiniciá la cámara.";
inline constexpr const char* kCameraNoName =
    "No encontramos ningún equipo con ese nombre. Escribí la IP de la cámara, por ejemplo 192.168.1.64.";
inline constexpr const char* kCameraBlocked =
    "Esta PC no deja conectarse a la cámara. Revisá el antivirus o el cortafuegos (firewall) de esta PC.";
inline constexpr const char* kCameraNoConnection =
    "No se pudo conectar con la cámara. Revisá que esté prendida y conectada a la misma red que esta PC.";

// A connection to the camera failed with `ec` (port: the one that was tried).
std::string camera_connect_failure(const boost::system::error_code& ec, std::uint16_t port);
// Sending to or reading from a connected camera failed with `ec`.
std::string camera_exchange_failure(const boost::system::error_code& ec);
// Connected, but the answer is not RTSP; `answer` is what came back, if anything.
std::string camera_not_rtsp(std::string_view answer);
// The probe's manual path answered with a status other than 200, 401, 403 or 404.
std::string camera_other_status(std::uint16_t status);

// The preview's failure: the snapshot's error text (its own, or the snapshot
// module's last line) made into a short plain clause for the wizard's sentence
// "No llegó la imagen (…)", with the module's words as the detail.
std::string preview_failure(std::string_view snapshot_error);

}  // namespace mv
