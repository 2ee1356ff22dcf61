#include "core/overview/firewall_check.hpp"

#include <boost/asio/post.hpp>

#include <cstdlib>

#include "base/path_text.hpp"

namespace mv {

bool ports_include(const std::string& list, int port) {
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item == "*") return true;
    char* rest = nullptr;
    long low = std::strtol(item.c_str(), &rest, 10);
    if (!item.empty() && rest != item.c_str()) {
      long high = low;
      if (*rest == '-') high = std::strtol(rest + 1, &rest, 10);
      if (*rest == '\0' && low <= port && port <= high) return true;
    }
    at = end + 1;
  }
  return false;
}

bool firewall_lets_in(const platform::FirewallPicture& picture, int port) {
  if (!picture.private_on) return true;
  if (picture.private_blocks_all) return false;
  bool allowed = picture.private_allows_by_default;
  for (const platform::FirewallRule& r : picture.rules) {
    if (!(r.enabled && r.inbound && r.private_profile && r.tcp && ports_include(r.local_ports, port))) continue;
    if (!r.allow) return false;
    allowed = true;
  }
  return allowed;
}

std::optional<bool> firewall_answer(const std::shared_ptr<Locked<FirewallMemo>>& memo,
                                    boost::asio::any_io_executor workers, const std::string& program, int port,
                                    std::int64_t now) {
  bool ask = false;
  std::optional<bool> last = memo->with([&](FirewallMemo& m) {
    if (!m.checking && (!m.known || now - m.checked_at >= kFirewallRecheckSeconds || now < m.checked_at)) {
      m.checking = true;
      ask = true;
    }
    return m.lets_in;
  });
  if (ask) {
    boost::asio::post(workers, [memo, program, port, now] {
      auto picture = platform::firewall_picture(utf8_to_path(program));
      // A firewall that cannot be asked is not reported: the screen then
      // says nothing rather than something that may be wrong.
      std::optional<bool> verdict;
      if (picture && *picture) verdict = firewall_lets_in(**picture, port);
      memo->with([&](FirewallMemo& m) {
        m.lets_in = verdict;
        m.checked_at = now;
        m.checking = false;
        m.known = true;
      });
    });
  }
  return last;
}

}  // namespace mv
