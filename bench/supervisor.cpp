// Supervisor costs with 64 counting agents: our CPU while they are idle and while
// each prints 1,000 lines/s, the size of the status map, and how fast one noisy
// child's pipe is drained. Prints figures; never fails on time.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/runtime/worker_pool.hpp"
#include "core/services/supervisor.hpp"

using namespace std::chrono;

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<mv::PlannedService> agents(const std::string& child, int n, std::vector<std::string> args) {
  std::vector<mv::PlannedService> plan;
  for (int i = 0; i < n; ++i)
    plan.push_back({"cam:bench-" + std::to_string(i), "", [child, args] {
                      mv::LaunchSpec s;
                      s.program = child;
                      s.args = args;
                      return s;
                    }});
  return plan;
}

double measure_cpu(seconds span) {
  double c0 = cpu_seconds();
  auto t0 = steady_clock::now();
  std::this_thread::sleep_for(span);
  return (cpu_seconds() - c0) / duration<double>(steady_clock::now() - t0).count() * 100.0;
}

std::size_t status_bytes(mv::StatusMap& status) {
  std::size_t bytes = 0;
  for (const auto& [key, s] : mv::copy_status(status)) {
    bytes += sizeof(s) + key.capacity();
    for (const auto& l : s.log) bytes += sizeof(std::string) + l.capacity();
  }
  return bytes;
}

}  // namespace

int main(int, char** argv) {
  std::string child = (std::filesystem::path(argv[0]).parent_path() / "noisy_child").string();
  mv::WorkerPool pool(2);
  mv::Supervisor sup = mv::make_supervisor(pool.executor());

  mv::apply_plan(sup, agents(child, 64, {"idle"}));
  std::this_thread::sleep_for(1s);
  std::printf("64 idle agents: supervisor CPU %.2f%% of one core\n", measure_cpu(5s));

  mv::apply_plan(sup, agents(child, 64, {"idle"}));  // unchanged: nothing restarts
  mv::stop_all(sup);
  std::this_thread::sleep_for(500ms);
  mv::apply_plan(sup, agents(child, 64, {"lines", "1000"}));
  std::this_thread::sleep_for(1s);
  std::printf("64 agents x 1,000 lines/s: supervisor CPU %.2f%% of one core\n", measure_cpu(5s));
  std::printf("status map: %zu entries, about %.1f KiB\n", mv::copy_status(*sup.status).size(),
              status_bytes(*sup.status) / 1024.0);
  mv::stop_all(sup);
  std::this_thread::sleep_for(500ms);

  mv::Supervisor one = mv::make_supervisor(pool.executor());
  auto t0 = steady_clock::now();
  mv::apply_plan(one, agents(child, 1, {"flood", "512"}));
  for (;;) {
    auto st = mv::copy_status(*one.status);
    if (!st.empty() && st.begin()->second.restarts > 0) break;
    std::this_thread::sleep_for(1ms);
  }
  double secs = duration<double>(steady_clock::now() - t0).count();
  std::printf("pipe throughput: 512 MiB drained from one noisy child in %.2f s (%.0f MiB/s)\n", secs, 512 / secs);
  mv::stop_all(one);
  std::this_thread::sleep_for(300ms);
  return 0;
}
