// System codes are formatted as UTF-16 and converted, whatever the ANSI code page
// is. The C runtime's errno texts (what the standard library's file functions
// and asio's generic errors carry) are English on Windows whatever the user's
// language: those read as Spanish here. Other categories keep their own words,
// made valid UTF-8.
#include "platform/error_text.hpp"

#include <boost/asio/error.hpp>

#include <cerrno>

#include "base/text_utf8.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace {

std::string errno_text(int code) {
  switch (code) {
    case ENOSPC: return kDiskFullText;
    case EACCES:
    case EPERM: return "Acceso denegado.";
    case ENOENT: return "No se encontró el archivo o la carpeta.";
    case EEXIST: return "El archivo o la carpeta ya existe.";
    case ENOTDIR: return "Una parte de la ruta no es una carpeta.";
    case EISDIR: return "Es una carpeta, no un archivo.";
    case ENOTEMPTY: return "La carpeta no está vacía.";
    case EBUSY:
    case ETXTBSY: return "Otro programa está usando el archivo.";
    case EROFS: return "El disco está protegido contra escritura.";
    case ENAMETOOLONG: return "La ruta es demasiado larga.";
    case EINVAL: return "El valor no es válido.";
    case EIO: return "No se pudo leer o escribir en el disco.";
    case EXDEV: return "No se puede mover a otro disco.";
    case EMFILE:
    case ENFILE: return "Hay demasiados archivos abiertos.";
    case ENOMEM: return "No hay memoria suficiente.";
    case ETIMEDOUT: return "Se agotó el tiempo de espera.";
    case ECONNREFUSED: return "La conexión fue rechazada.";
    case ECONNRESET:
    case ECONNABORTED: return "La conexión se cortó.";
    case EPIPE: return "El otro programa cerró la conexión.";
    case EHOSTUNREACH:
    case ENETUNREACH: return "No se llega a la red.";
    case EADDRINUSE: return "La dirección ya está en uso.";
    case ECANCELED: return "La operación se canceló.";
    default: return "Error del sistema (código " + std::to_string(code) + ").";
  }
}

}  // namespace

std::string error_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return win::error_text(static_cast<DWORD>(ec.value()));
  if (ec.category() == boost::system::generic_category()) return errno_text(ec.value());
  if (ec == boost::asio::error::eof) return "La conexión se cerró antes de tiempo.";
  return utf8_lossy(ec.message());
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win::error_text(static_cast<DWORD>(ec.value()));
  if (ec.category() == std::generic_category()) return errno_text(ec.value());
  return utf8_lossy(ec.message());
}

}  // namespace mv::platform
