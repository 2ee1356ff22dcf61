// Interim supervisor: keeps the plan's registry and the status map but starts no
// process yet. The process runners replace this file.
#include "core/services/supervisor.hpp"

namespace mv {

struct ServiceRegistry {
  std::mutex mutex;
  std::map<std::string, std::string> fingerprints;
};

Supervisor make_supervisor(boost::asio::any_io_executor executor) {
  Supervisor sup;
  sup.executor = std::move(executor);
  sup.registry = std::make_shared<ServiceRegistry>();
  return sup;
}

std::vector<PlannedService> build_plan(const RuntimeLocations&, const AppConfig&) { return {}; }

void apply_plan(Supervisor& sup, const std::vector<PlannedService>& plan) {
  std::lock_guard reg(sup.registry->mutex);
  std::map<std::string, std::string> next;
  for (const auto& s : plan) next[s.key] = s.fingerprint;
  {
    std::lock_guard st(sup.status->mutex);
    std::erase_if(sup.status->entries, [&](const auto& e) { return !next.contains(e.first); });
  }
  sup.registry->fingerprints = std::move(next);
}

void stop_all(Supervisor& sup) {
  std::lock_guard reg(sup.registry->mutex);
  sup.registry->fingerprints.clear();
}

void push_log_line(StatusMap& status, const std::string& key, std::string line) {
  std::lock_guard lock(status.mutex);
  auto& log = status.entries[key].log;
  log.push_back(std::move(line));
  while (log.size() > kServiceLogLines) log.pop_front();
}

std::map<std::string, ServiceStatus> copy_status(StatusMap& status) {
  std::lock_guard lock(status.mutex);
  return status.entries;
}

}  // namespace mv
