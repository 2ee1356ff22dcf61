#include "core/cameras/camera_commands.hpp"

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/cameras/probe.hpp"
#include "core/cameras/scan.hpp"

namespace mv {

namespace asio = boost::asio;

namespace {

// A scan or probe runs on a strand of its own: its sockets, timers and up to
// 128 port checks never race each other across the pool's threads, and two
// commands still run side by side.
template <class T>
asio::awaitable<std::optional<T>> held(asio::awaitable<T> work) {
  co_return co_await std::move(work);  // co_spawn wants a default-constructible value
}

template <class T>
asio::awaitable<T> on_own_strand(asio::awaitable<T> work) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto done = co_await asio::co_spawn(strand, held(std::move(work)), asio::use_awaitable);
  co_return std::move(*done);
}

asio::awaitable<Result<json>> scan_command(CommandEnv&, json) {
  auto found = co_await on_own_strand(scan_network());
  if (!found) co_return Error{found.error()};
  json list = json::array();
  for (const FoundDevice& d : *found) list.push_back(json(to_json(d)));
  co_return list;
}

asio::awaitable<Result<json>> probe_command(CommandEnv&, json args) {
  auto result = co_await on_own_strand(probe_camera(probe_request_from_json(args)));
  if (!result) co_return Error{result.error()};
  co_return json(to_json(*result));
}

}  // namespace

void attach_camera_commands(CommandRouter& router) {
  attach(router, "scan_network", AsyncHandler(scan_command));
  attach(router, "probe_camera", AsyncHandler(probe_command));
}

}  // namespace mv
