#include "core/cameras/probe.hpp"

#include <exception>

#include "base/failure_text.hpp"
#include "core/cameras/brand_paths.hpp"
#include "core/cameras/camera_failures.hpp"
#include "core/cameras/rtsp_client.hpp"
#include "base/text_utf8.hpp"
#include "core/util/json_util.hpp"

namespace mv {

namespace asio = boost::asio;

namespace {

ProbeResult not_ok(std::uint32_t tried, std::string message) {
  return ProbeResult{false, std::nullopt, std::nullopt, tried, std::move(message)};
}

// A 200 is a stream only when it describes video: a camera's web server, a
// half-made firmware page or an answer that never ends must not be saved as one.
bool is_stream(const RtspResponse& r) {
  return r.status == 200 && r.body && describes_video(r.text.substr(0, r.text.find("\r\n\r\n") + 2), *r.body);
}

asio::awaitable<Result<ProbeResult>> manual_probe(const ProbeRequest& req, std::string_view typed) {
  std::string target = typed.front() == '/' ? std::string(typed) : "/" + std::string(typed);
  auto described = co_await describe_following(req.ip, req.port, target, req.user, req.pass);
  if (!described) co_return Error{described.error()};
  const RtspResponse* r = &described->response;
  if (is_stream(*r)) co_return ProbeResult{true, std::nullopt, described->path, 1, "Conectado"};
  switch (r->status) {
    case 200: co_return not_ok(1, camera_no_video());
    case 401:
    case 403: co_return not_ok(1, kProbeRefused);
    case 404: co_return not_ok(1, kProbeNoSuchPath);
    default: co_return not_ok(1, camera_other_status(r->status));
  }
}

asio::awaitable<ProbeResult> candidate_probe(const ProbeRequest& req) {
  std::optional<std::string> hint = req.hint;
  if (!hint) {
    // The "Server" header often names the maker ("Dahua Rtsp Server", "Hikvision
    // …"); anything going wrong here only costs us the hint.
    auto options = co_await rtsp_request("OPTIONS", "rtsp://" + req.ip + ":" + std::to_string(req.port) + "/", req.ip,
                                         req.port, std::nullopt);
    if (options) hint = options->server;
  }

  auto candidates = build_candidates(hint, req.channel);
  std::uint32_t refusals = 0;
  std::uint32_t n = 0;
  for (const Candidate& c : candidates) {
    ++n;
    auto described = co_await describe_following(req.ip, req.port, c.path, req.user, req.pass);
    if (!described) co_return not_ok(n, described.error());
    const RtspResponse* r = &described->response;
    if (is_stream(*r)) co_return ProbeResult{true, c.brand, described->path, n, "Conectado (" + c.brand + ")"};
    if (r->status == 401 || r->status == 403) {
      // Two refusals: the credentials are wrong, not the path. Stopping here
      // also spares the camera a lockout after many failed logins.
      if (++refusals == 2) co_return not_ok(n, kProbeRefused);
    }
  }
  co_return not_ok(static_cast<std::uint32_t>(candidates.size()), refusals == 0 ? kProbeNotFound : kProbeRefused);
}

}  // namespace

asio::awaitable<Result<ProbeResult>> probe_camera(ProbeRequest req) {
  try {
    std::string_view typed = req.path ? trim(*req.path) : std::string_view{};
    if (!typed.empty()) co_return co_await manual_probe(req, *req.path);
    co_return co_await candidate_probe(req);
  } catch (const std::exception& e) {
    co_return Error{camera_unforeseen(e.what())};
  }
}

nlohmann::ordered_json to_json(const ProbeResult& r) {
  nlohmann::ordered_json j;
  j["ok"] = r.ok;
  j["brand"] = or_null<nlohmann::ordered_json>(r.brand);
  j["path"] = or_null<nlohmann::ordered_json>(r.path);
  j["tried"] = r.tried;
  j["message"] = r.message;
  return j;
}

ProbeRequest probe_request_from_json(const nlohmann::json& args) {
  auto text_or_null = [&](const char* key) -> std::optional<std::string> {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  };
  ProbeRequest req;
  req.ip = args.at("ip").get<std::string>();
  req.port = args.at("port").get<std::uint16_t>();
  req.hint = text_or_null("hint");
  req.channel = args.at("channel").get<std::uint32_t>();
  req.user = args.at("user").get<std::string>();
  req.pass = args.at("pass").get<std::string>();
  req.path = text_or_null("path");
  return req;
}

}  // namespace mv
