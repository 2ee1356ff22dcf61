// Prints the overview the real core answers for a store with a camera of each
// kind, its status entries, an open control-photo window and a pending update
// (or, with --locked, the signed-out form), for the contract test of the
// pages' sample back end (sample_contract.test.mjs).
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <boost/asio/io_context.hpp>

#include "core/fotos/accept_fotos.hpp"
#include "core/overview/overview.hpp"
#include "core/services/supervisor.hpp"

using namespace mv;

int main(int argc, char** argv) {
  const bool locked = argc > 1 && std::strcmp(argv[1], "--locked") == 0;
  boost::asio::io_context io;
  AppState state;
  UpdateState updates;
  state.services = make_supervisor(io.get_executor());
  RuntimeLocations rt;
  rt.data_folder = std::filesystem::temp_directory_path();
  state.runtime.set(rt);
  const std::int64_t now = 1'767'300'000;
  state.config.with([&](AppConfig& c) {
    c.local = Local{"Kiosco Centro", "tienda", "duena@example.com"};
    c.remote = Remote{true, "https://kiosco.example.net", false};
    c.cameras.push_back(Camera{"puerta", "Puerta", "192.168.0.64", 554, "/Streaming/Channels/101", "admin", "Marca",
                               "tienda", true, std::nullopt});
    c.cameras.push_back(Camera{"prueba", "Prueba", "", 0, "", "", std::nullopt, "restaurante", false,
                               "https://video.example.com/en-vivo"});
    (void)accept_fotos(c.fotos, "2026-01-01T10:00:00-03:00", now - 3600, true);
    c.fotos.ultimas["puerta"] = now - 600;
    c.fotos.error = "Puerta: no salió";
  });
  for (const char* key : {"cam:puerta", "svc:dashboard", "svc:import", "svc:tunnel"})
    push_log_line(*state.services.status, key, "una línea");
  updates.pending.set(PendingUpdate{"0.2.0", "Arreglos", "https://x.example/y", "sig", std::nullopt});
  updates.failed_install.set("No se pudo instalar: una razón");
  state.unlocked.set(!locked);
  const Answer o = overview(state, updates, now);
  std::puts(o.dump().c_str());
  return 0;
}
