#include "core/fotos/fotos_start.hpp"

#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log_line.hpp"
#include "core/cameras/snapshot.hpp"
#include "core/overview/overview.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"
#include "platform/platform.hpp"

namespace mv {

using boost::asio::awaitable;
using nlohmann::json;

FotosDeps real_fotos_deps() {
  FotosDeps d;
  d.now = unix_now;
  d.local_rfc3339 = platform::local_rfc3339;
  d.wait = [](std::chrono::seconds s) -> awaitable<bool> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, s);
    boost::system::error_code ec;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    co_return !ec;  // cancelled: the runtime is going away
  };
  d.snapshot = [](RuntimeLocations runtime, std::string source, int width) -> awaitable<Result<std::string>> {
    co_return co_await snapshot(std::move(runtime), std::move(source), width);
  };
  d.agent = [](RuntimeLocations runtime, AppConfig config, std::string sub, json input) -> awaitable<Result<json>> {
    co_return co_await run_agent(std::move(runtime), std::move(config), std::move(sub), std::move(input));
  };
  // read_secret answers "" for a missing entry and for one it could not read
  // (a locked keyring among them); the cycle must tell those apart, so the
  // credential store is asked directly. The store's words go to the log.
  d.device_token = []() -> Result<std::string> {
    auto read = platform::credential_read(kSecretService, kDeviceTokenEntry);
    if (!read) {
      log_line(kLogApp, std::string("fotos de control: no se pudo leer la clave del equipo: ") + read.error());
      return Error{read.error()};
    }
    return read->value_or(std::string());
  };
  d.base_url = cloud_base_url();
  return d;
}

void start_fotos_loop(AppState& state, boost::asio::any_io_executor workers) {
  // The state outlives the pool's threads (the program entry stops the pool
  // first), and a cancelled wait ends the loop, so nothing is left behind.
  boost::asio::co_spawn(boost::asio::make_strand(workers), fotos_loop(state, real_fotos_deps()), boost::asio::detached);
}

}  // namespace mv
