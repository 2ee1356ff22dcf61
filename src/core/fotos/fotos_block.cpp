#include "core/util/json_util.hpp"
#include "core/fotos/fotos_block.hpp"

namespace mv {

using nlohmann::json;

json fotos_block(const FotosControl& f, std::int64_t now) {
  std::optional<std::int64_t> hasta;
  if (f.desde) hasta = *f.desde + kFotosWindowSeconds;
  bool activa = !f.cortadas && f.aceptadas && f.desde && now < *hasta;
  json b = json::object();
  b["aviso"] = kFotosAviso;
  b["aceptadas"] = or_null(f.aceptadas);
  b["activa"] = activa;
  b["esperando_camaras"] = f.aceptadas.has_value() && !f.desde && !f.cortadas;
  b["desde"] = or_null(f.desde);
  b["hasta"] = or_null(hasta);
  b["horas_restantes"] = activa ? json((*hasta - now + 3599) / 3600) : json(nullptr);
  b["cortadas"] = or_null(f.cortadas);
  b["motivo"] = or_null(f.motivo);
  json ultimas = json::object();
  for (const auto& [id, t] : f.ultimas) ultimas[id] = t;
  b["ultimas"] = std::move(ultimas);
  b["error"] = or_null(f.error);
  return b;
}

}  // namespace mv
