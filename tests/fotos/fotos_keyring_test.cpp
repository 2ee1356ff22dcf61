// The device token behind a locked keyring: the control-photo cycle says the
// keyring could not be read, instead of calling the PC unlinked. Run by
// tests/keyring/run.sh in a D-Bus session and gnome-keyring of its own, so
// locking it touches no other test.
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include "../asio_use_future.hpp"
#include <gtest/gtest.h>

#include "core/fotos/fotos_cycle.hpp"
#include "core/fotos/fotos_start.hpp"
#include "core/overview/overview.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/secrets/secret_store.hpp"
#include "../unit/test_support.hpp"

using namespace mv;
using boost::asio::awaitable;

namespace {

void keyring(const char* how) {
  if (std::string(how) == "lock") {
    ASSERT_EQ(std::system("busctl --user call org.freedesktop.secrets /org/freedesktop/secrets "
                          "org.freedesktop.Secret.Service Lock ao 1 /org/freedesktop/secrets/collection/login "
                          ">/dev/null"),
              0);
  } else {
    const char* unlock = std::getenv("MV_KEYRING_UNLOCK");
    ASSERT_NE(unlock, nullptr);
    ASSERT_EQ(std::system((std::string(unlock) + " /org/freedesktop/secrets/collection/login pw").c_str()), 0);
  }
}

// One first cycle of the real loop with the real token read; nothing else runs.
std::optional<std::string> cycle_error(const FotosDeps& real) {
  mv::test::TempDir dir;
  WorkerPool pool{2};
  AppState state;
  state.config_path = dir.path / "config.json";
  state.services = make_supervisor(pool.executor());
  state.config.with([](AppConfig& c) {
    Camera cam;
    cam.id = "puerta";
    cam.name = "Puerta";
    cam.url = "rtsp://127.0.0.1:9/puerta";
    c.cameras = {cam};
    c.fotos.aceptadas = "2026-03-01T18:20:05-03:00";
    c.fotos.desde = unix_now() - 60;
  });
  FotosDeps deps = real;
  deps.wait = [n = 0](std::chrono::seconds) mutable -> awaitable<bool> { co_return n++ == 0; };
  deps.snapshot = [](RuntimeLocations, std::string, int) -> awaitable<Result<std::string>> {
    co_return fail("La cámara tardó demasiado en mandar imagen.");
  };
  boost::asio::co_spawn(pool.executor(), fotos_loop(state, std::move(deps)), boost::asio::use_future).get();
  return state.config.get().fotos.error;
}

}  // namespace

TEST(FotosLockedKeyring, ALockedKeyringIsNotAnUnlinkedPc) {
  ASSERT_TRUE(store_secret(kDeviceTokenEntry, "tok-llavero"));
  const FotosDeps real = real_fotos_deps();
  auto open = real.device_token();
  ASSERT_TRUE(open.ok()) << open.error();
  EXPECT_EQ(*open, "tok-llavero");

  keyring("lock");
  EXPECT_FALSE(real.device_token().ok());
  EXPECT_EQ(cycle_error(real), std::string(kFotosLlaveroSinRespuesta));

  keyring("unlock");
  // Unlocked again, the photos go on: here the camera's own problem.
  EXPECT_EQ(cycle_error(real), "Puerta: La cámara tardó demasiado en mandar imagen.");
  delete_secret(kDeviceTokenEntry);
  // Never linked: the missing token reads as such.
  auto missing = real.device_token();
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, "");
  EXPECT_EQ(cycle_error(real), std::string(kFotosSinToken));
}
