#include "core/cameras/camera_commands.hpp"

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/cameras/channels.hpp"
#include "core/cameras/probe.hpp"
#include "core/cameras/registry.hpp"
#include "core/cameras/scan.hpp"
#include "core/cameras/snapshot.hpp"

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

asio::awaitable<Result<Answer>> scan_command(CommandEnv&, json) {
  auto found = co_await on_own_strand(scan_network());
  if (!found) co_return Error{found.error()};
  Answer list = Answer::array();
  for (const FoundDevice& d : *found) list.push_back(to_json(d));
  co_return list;
}

asio::awaitable<Result<Answer>> probe_command(CommandEnv&, json args) {
  auto result = co_await on_own_strand(probe_camera(probe_request_from_json(args)));
  if (!result) co_return Error{result.error()};
  co_return to_json(*result);
}

// No application lock is held while the snapshot runs: only the copy of the
// runtime record takes it, so several previews can run side by side.
asio::awaitable<Result<Answer>> preview_command(CommandEnv& env, json args) {
  PreviewRequest request;
  request.ip = args.at("ip").get<std::string>();
  request.port = args.at("port").get<std::uint16_t>();
  request.path = args.at("path").get<std::string>();
  request.user = args.at("user").get<std::string>();
  request.pass = args.at("pass").get<std::string>();
  if (auto it = args.find("url"); it != args.end() && it->is_string()) request.url = it->get<std::string>();
  auto image = co_await preview(env.state.runtime.get(), std::move(request));
  if (!image) co_return Error{image.error()};
  co_return Answer(std::move(*image));
}

}  // namespace

void attach_camera_commands(CommandRouter& router) {
  attach(router, "scan_network", AsyncHandler(scan_command));
  attach(router, "probe_camera", AsyncHandler(probe_command));
  attach(router, "preview", AsyncHandler(preview_command));
  attach_registry_commands(router);
  attach_channel_commands(router);
}

}  // namespace mv
