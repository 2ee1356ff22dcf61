#include <cstdio>
#include <cstring>

#include <boost/asio/signal_set.hpp>

#include "core/commands/core_commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/state/app_identity.hpp"
#include "core/state/startup.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", mv::kProductName, mv::kVersion);
      return 0;
    }
  }
  mv::WorkerPool pool(2);
  mv::StartupHooks hooks;
  hooks.app_url = "mv://app/";
  auto options = mv::current_startup_options(mv::has_minimized_flag(argc, argv));
  auto state = mv::start_core(options, pool.executor(), hooks);
  if (!state) {
    std::fprintf(stderr, "error al iniciar MV Cuentra: %s\n", state.error().c_str());
    return 1;
  }

  boost::asio::io_context main_loop;
  boost::asio::signal_set signals(main_loop, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { main_loop.stop(); });
  main_loop.run();

  mv::stop_all((*state)->services);
  return 0;
}
