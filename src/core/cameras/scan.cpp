#include "core/cameras/scan.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/cameras/onvif.hpp"
#include "core/util/json_util.hpp"
#include "platform/await_tuple.hpp"

namespace mv {

namespace asio = boost::asio;
using asio::ip::address_v4;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<std::vector<OnvifDevice>> onvif_or_nothing() {
  try {
    auto found = co_await discover_onvif(kOnvifWindow);
    if (found) co_return std::move(*found);
  } catch (const std::exception&) {
  }
  co_return std::vector<OnvifDevice>{};
}

std::uint32_t sort_key(const std::string& ip) {
  boost::system::error_code ec;
  auto a = asio::ip::make_address_v4(ip, ec);
  return ec ? std::numeric_limits<std::uint32_t>::max() : a.to_uint();
}

}  // namespace

asio::awaitable<bool> port_open(address_v4 ip, std::uint16_t port) {
  try {
    auto ex = co_await asio::this_coro::executor;
    tcp::socket socket(ex);
    asio::steady_timer limit(ex, kPortCheckLimit);
    auto outcome = co_await (socket.async_connect(tcp::endpoint(ip, port), kAwait) || limit.async_wait(kAwait));
    if (outcome.index() != 0) co_return false;
    auto [ec] = std::get<0>(outcome);
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return !ec;
  } catch (const std::exception&) {
    co_return false;
  }
}

std::vector<address_v4> sweep_hosts(const Ipv4& local) {
  std::vector<address_v4> hosts;
  for (unsigned last = 1; last <= 254; ++last) {
    if (last == local[3]) continue;
    hosts.emplace_back(address_v4::bytes_type{local[0], local[1], local[2], static_cast<unsigned char>(last)});
  }
  return hosts;
}

asio::awaitable<std::vector<PortHit>> sweep(std::vector<address_v4> hosts) {
  auto ex = co_await asio::this_coro::executor;
  std::vector<PortHit> hits;
  for (std::size_t start = 0; start < hosts.size(); start += kHostsPerBatch) {
    std::size_t end = std::min(hosts.size(), start + kHostsPerBatch);
    std::vector<PortHit> targets;
    using Op = decltype(asio::co_spawn(ex, port_open(address_v4(), 0), asio::deferred));
    std::vector<Op> checks;
    for (std::size_t h = start; h < end; ++h)
      for (std::uint16_t port : kScanPorts) {
        targets.push_back(PortHit{hosts[h], port});
        checks.push_back(asio::co_spawn(ex, port_open(hosts[h], port), asio::deferred));
      }
    auto [order, errors, open] = co_await asio::experimental::make_parallel_group(std::move(checks))
                                     .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    // Hits go in finishing order: with both ports open, the faster one wins.
    for (std::size_t i : order)
      if (!errors[i] && open[i]) hits.push_back(targets[i]);
  }
  co_return hits;
}

std::vector<FoundDevice> merge_found(const std::vector<OnvifDevice>& onvif, const std::vector<PortHit>& hits) {
  std::vector<FoundDevice> out;
  for (const OnvifDevice& d : onvif) {
    std::uint16_t port = kDefaultRtspPort;
    for (const PortHit& h : hits)
      if (h.ip.to_string() == d.ip) {
        port = h.port;
        break;
      }
    out.push_back(FoundDevice{d.ip, port, true, d.hint});
  }
  for (const PortHit& h : hits) {
    std::string ip = h.ip.to_string();
    bool listed = std::any_of(out.begin(), out.end(), [&](const FoundDevice& f) { return f.ip == ip; });
    if (!listed) out.push_back(FoundDevice{ip, h.port, false, std::nullopt});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FoundDevice& a, const FoundDevice& b) { return sort_key(a.ip) < sort_key(b.ip); });
  return out;
}

asio::awaitable<std::vector<FoundDevice>> scan_from(Ipv4 local) {
  // Discovery listens for its whole window while the sweep runs; both finish
  // before the merge.
  auto [onvif, hits] = co_await (onvif_or_nothing() && sweep(sweep_hosts(local)));
  co_return merge_found(onvif, hits);
}

asio::awaitable<Result<std::vector<FoundDevice>>> scan_network() {
  auto local = preferred_lan_address();
  if (!local) co_return fail(kNoLanNetwork);
  try {
    co_return co_await scan_from(*local);
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

nlohmann::ordered_json to_json(const FoundDevice& d) {
  nlohmann::ordered_json j;
  j["ip"] = d.ip;
  j["port"] = d.port;
  j["onvif"] = d.onvif;
  j["hint"] = or_null<nlohmann::ordered_json>(d.hint);
  return j;
}

}  // namespace mv
