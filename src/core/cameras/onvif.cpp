#include "core/cameras/onvif.hpp"

#include "platform/error_text.hpp"

#include <exception>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/text_utf8.hpp"
#include "platform/await_tuple.hpp"

namespace mv {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<Result<std::vector<OnvifDevice>>> discover(std::chrono::steady_clock::duration window) {
  auto ex = co_await asio::this_coro::executor;
  udp::socket socket(ex);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  if (ec) co_return fail(platform::error_text(ec));
  socket.set_option(asio::ip::multicast::hops(kOnvifMulticastTtl), ec);  // best effort

  const std::string probe = onvif_probe_message(onvif_message_id(std::chrono::system_clock::now()));
  const udp::endpoint group(asio::ip::make_address_v4(kWsDiscoveryGroup), kWsDiscoveryPort);
  for (int i = 0; i < 2; ++i) {
    auto [sec, n] = co_await socket.async_send_to(asio::buffer(probe), group, kAwait);
    if (sec) co_return fail(platform::error_text(sec));
  }

  const auto deadline = std::chrono::steady_clock::now() + window;
  std::vector<char> buffer(65535);
  std::vector<OnvifDevice> devices;
  while (true) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    asio::steady_timer limit(ex, deadline - now);
    udp::endpoint sender;
    auto outcome = co_await (socket.async_receive_from(asio::buffer(buffer), sender, kAwait) ||
                             limit.async_wait(kAwait));
    if (outcome.index() == 1) break;
    auto [rec, n] = std::get<0>(outcome);
    if (rec) break;  // keep what we have
    std::string sender_ip = sender.address().is_v4() ? sender.address().to_v4().to_string() : std::string();
    record_answer(devices, utf8_lossy(std::string_view(buffer.data(), n)), sender_ip);
  }
  co_return devices;
}

}  // namespace

asio::awaitable<Result<std::vector<OnvifDevice>>> discover_onvif(std::chrono::steady_clock::duration window) {
  try {
    co_return co_await discover(window);
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

}  // namespace mv
