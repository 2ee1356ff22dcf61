#pragma once
// Whether phones on the store's Wi-Fi get through the PC's firewall to the
// panel, which the bundled interpreter serves. Asked of the firewall off the UI
// thread and kept for a while: the overview only reads the last answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/util/locked.hpp"
#include "platform/platform.hpp"

namespace mv {

// True when the list ("*", "8000", "80,8000-8010"; keywords such as "RPC"
// name no port of ours) takes in the port.
bool ports_include(const std::string& list, int port);

// Whether a connection from a phone (private network, TCP, to `port`) reaches
// the program: blocking rules win over allowing ones, as in Windows Firewall.
bool firewall_lets_in(const platform::FirewallPicture& picture, int port);

struct FirewallMemo {
  std::optional<bool> lets_in;  // nothing: not known, or no firewall of ours to ask
  std::int64_t checked_at = 0;  // Unix seconds of the last answer
  bool checking = false;
  bool known = false;  // an answer (or a failure to get one) has come at least once
};

// How long an answer stands before the overview asks again.
inline constexpr std::int64_t kFirewallRecheckSeconds = 30;

// The last answer for `program` and `port`; when it is older than the recheck
// period (or there is none) a new one is asked for on `workers`.
std::optional<bool> firewall_answer(const std::shared_ptr<Locked<FirewallMemo>>& memo,
                                    boost::asio::any_io_executor workers, const std::string& program, int port,
                                    std::int64_t now);

}  // namespace mv
