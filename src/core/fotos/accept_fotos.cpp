#include "core/fotos/accept_fotos.hpp"

namespace mv {

Status accept_fotos(FotosControl& f, const std::string& aceptadas, std::int64_t now, bool any_camera_enabled) {
  if (f.cortadas) return fail(kFotosTerminadas);
  if (!f.aceptadas) f.aceptadas = aceptadas;
  if (any_camera_enabled && !f.desde) f.desde = now;
  return {};
}

}  // namespace mv
