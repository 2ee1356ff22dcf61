#include "core/cameras/channels.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/text_utf8.hpp"
#include "core/cameras/brand_paths.hpp"
#include "core/cameras/camera_id.hpp"
#include "core/cameras/registry.hpp"
#include "core/cameras/rtsp_client.hpp"
#include "core/config/config_json.hpp"
#include "core/fotos/fotos_cycle.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/agent.hpp"

namespace mv {

namespace asio = boost::asio;

namespace {

// One channel's answer, in a form the parallel wait can hold.
struct Outcome {
  std::uint16_t status = 0;  // 0: the exchange failed
  std::string error;
};

asio::awaitable<Outcome> ask(std::string ip, std::uint16_t port, std::string path, std::string user, std::string pass) {
  try {
    auto r = co_await describe_path(std::move(ip), port, std::move(path), std::move(user), std::move(pass));
    if (!r) co_return Outcome{0, r.error()};
    co_return Outcome{r->status, {}};
  } catch (const std::exception& e) {
    co_return Outcome{0, e.what()};
  }
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

std::string found_words(std::size_t n) {
  if (n == 0) return "No encontramos canales que respondan con ese usuario y clave.";
  if (n == 1) return "Encontramos 1 canal.";
  return "Encontramos " + std::to_string(n) + " canales.";
}

asio::awaitable<ChannelScan> search(const ChannelRequest& req, const std::string& tmpl, const ChannelLimits& lim) {
  auto ex = co_await asio::this_coro::executor;
  ChannelScan scan;
  std::uint32_t refusals = 0, misses = 0;
  std::string last_error;
  std::uint32_t next = 1;
  while (next <= lim.last_channel) {
    // Never more requests in flight than refusals left: a wrong password
    // must not cost the recorder more than the limit.
    std::uint32_t room = std::min(lim.at_a_time, lim.refusals - refusals);
    std::uint32_t last = std::min(lim.last_channel, next + room - 1);
    using Op = decltype(asio::co_spawn(ex, ask({}, 0, {}, {}, {}), asio::deferred));
    std::vector<Op> asks;
    for (std::uint32_t ch = next; ch <= last; ++ch)
      asks.push_back(asio::co_spawn(ex, ask(req.ip, req.port, path_for_channel(tmpl, ch), req.user, req.pass),
                                    asio::deferred));
    auto [order, errors, outcomes] = co_await asio::experimental::make_parallel_group(std::move(asks))
                                         .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    bool all_failed = true;
    for (std::uint32_t i = 0; i < outcomes.size(); ++i) {  // in channel order
      const std::uint32_t ch = next + i;
      ++scan.tried;
      const Outcome& o = errors[i] ? Outcome{0, "error"} : outcomes[i];
      if (o.status != 0) all_failed = false;
      if (o.status == 200) {
        scan.channels.push_back(FoundChannel{ch, path_for_channel(tmpl, ch)});
        misses = 0;
        continue;
      }
      ++misses;
      if (o.status == 401 || o.status == 403) ++refusals;
      if (o.status == 0) last_error = o.error;
    }
    next = last + 1;
    if (refusals >= lim.refusals) {
      scan.refused = true;
      scan.message = kChannelsRefused;
      co_return scan;
    }
    // A recorder that stopped answering altogether: its last words say why.
    if (all_failed && scan.channels.empty()) {
      scan.message = last_error.empty() ? found_words(0) : last_error;
      co_return scan;
    }
    if (misses >= lim.misses_in_a_row) break;
  }
  scan.message = found_words(scan.channels.size());
  co_return scan;
}

std::vector<std::string> ids_of(const AppConfig& config) {
  std::vector<std::string> ids;
  for (const Camera& c : config.cameras) ids.push_back(c.id);
  return ids;
}

template <class T>
asio::awaitable<std::optional<T>> held(asio::awaitable<T> work) {
  co_return co_await std::move(work);
}

}  // namespace

std::string path_for_channel(const std::string& tmpl, std::uint32_t channel) {
  std::string p = tmpl;
  replace_all(p, "{ch}", std::to_string(channel == 0 ? 1 : channel));
  return p;
}

std::optional<std::string> channel_template(const std::string& path, std::uint32_t channel,
                                            const std::optional<std::string>& brand) {
  const auto& table = brand_table();
  std::vector<const BrandPaths*> order;
  for (const BrandPaths& b : table)
    if (brand && b.label == *brand) order.push_back(&b);
  for (const BrandPaths& b : table)
    if (!brand || b.label != *brand) order.push_back(&b);
  for (const BrandPaths* b : order)
    for (std::string_view t : b->paths) {
      std::string tmpl(t);
      if (tmpl.find("{ch}") != std::string::npos && path_for_channel(tmpl, channel) == path) return tmpl;
    }
  return std::nullopt;
}

asio::awaitable<Result<ChannelScan>> probe_channels(ChannelRequest req, ChannelLimits limits) {
  std::string path = req.path.empty() || req.path.front() == '/' ? req.path : "/" + req.path;
  auto tmpl = channel_template(path, req.channel, req.brand);
  if (!tmpl) co_return fail(kChannelsNoNumber);
  if (limits.refusals == 0 || limits.at_a_time == 0) co_return ChannelScan{};
  try {
    // Its sockets and timers on a strand of their own, as the probe's.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto done = co_await asio::co_spawn(strand, held(search(req, *tmpl, limits)), asio::use_awaitable);
    co_return std::move(*done);
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

asio::awaitable<Result<SavedChannels>> save_channels(AppState& state, ChannelSave req) {
  if (!known_rubro(req.rubro)) co_return fail(kRubroInvalid);
  const std::string base(trim(req.name));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto added = state.config.with([&](AppConfig& config) -> Result<SavedChannels> {
    SavedChannels out;
    for (const FoundChannel& ch : req.channels) {
      Camera c;
      c.name = base + " " + std::to_string(ch.channel);
      c.id = make_camera_id(c.name, ids_of(config));
      c.ip = req.ip;
      c.port = req.port;
      c.path = ch.path;
      c.user = req.user;
      c.brand = req.brand;
      c.rubro = req.rubro;
      c.enabled = true;
      if (const Camera* holder = same_stream(config.cameras, c)) {
        out.already.push_back(holder->name);
        continue;
      }
      // A password that cannot be stored ends the change here: the channels
      // saved so far stay (with their passwords), the rest are not added.
      if (auto stored = store_secret(c.id, req.pass); !stored) {
        if (out.saved.empty()) return Error{stored.error()};
        break;
      }
      config.cameras.push_back(c);
      out.saved.push_back(std::move(c));
    }
    if (!out.saved.empty()) open_fotos_window(config.fotos, now);
    return out;
  });
  if (!added) co_return Error{added.error()};
  if (added->saved.empty()) co_return std::move(*added);
  if (auto persisted = save_and_apply(state); !persisted) co_return Error{persisted.error()};
  if (auto synced = co_await sync_cameras(state); !synced) co_return Error{synced.error()};
  co_return std::move(*added);
}

nlohmann::ordered_json to_json(const ChannelScan& scan) {
  nlohmann::ordered_json j;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const FoundChannel& c : scan.channels) list.push_back({{"channel", c.channel}, {"path", c.path}});
  j["channels"] = std::move(list);
  j["tried"] = scan.tried;
  j["refused"] = scan.refused;
  j["message"] = scan.message;
  return j;
}

void attach_channel_commands(CommandRouter& router) {
  attach(router, "probe_channels", AsyncHandler([](CommandEnv&, json args) -> asio::awaitable<Result<Answer>> {
           ChannelRequest req;
           req.ip = args.at("ip").get<std::string>();
           req.port = args.at("port").get<std::uint16_t>();
           req.user = args.at("user").get<std::string>();
           req.pass = args.at("pass").get<std::string>();
           req.path = args.at("path").get<std::string>();
           req.channel = args.at("channel").get<std::uint32_t>();
           if (auto b = args.find("brand"); b != args.end() && b->is_string()) req.brand = b->get<std::string>();
           auto scan = co_await probe_channels(std::move(req));
           if (!scan) co_return Error{scan.error()};
           co_return Answer(to_json(*scan));
         }));
  attach(
      router, "save_channels", AsyncHandler([](CommandEnv& env, json args) -> asio::awaitable<Result<Answer>> {
        const json& base = args.at("base");
        ChannelSave req;
        req.name = base.at("name").get<std::string>();
        req.ip = base.at("ip").get<std::string>();
        req.port = base.at("port").get<std::uint16_t>();
        req.user = base.at("user").get<std::string>();
        req.pass = base.at("pass").get<std::string>();
        if (auto b = base.find("brand"); b != base.end() && b->is_string()) req.brand = b->get<std::string>();
        req.rubro = base.at("rubro").get<std::string>();
        for (const json& c : args.at("channels"))
          req.channels.push_back(FoundChannel{c.at("channel").get<std::uint32_t>(), c.at("path").get<std::string>()});
        auto saved = co_await save_channels(env.state, std::move(req));
        if (!saved) co_return Error{saved.error()};
        Answer cams = Answer::array();
        for (const Camera& c : saved->saved) cams.push_back(to_json<Answer>(c));
        Answer already = Answer::array();
        for (const std::string& n : saved->already) already.push_back(n);
        co_return Answer{{"already", std::move(already)}, {"saved", std::move(cams)}};
      }));
}

}  // namespace mv
