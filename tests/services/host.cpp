// Stands in for the app in the "killed app" check: supervises one child that
// writes its pid into the file given as argument, then waits to be killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/runtime/worker_pool.hpp"
#include "core/services/supervisor.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  mv::WorkerPool pool(2);
  mv::Supervisor sup = mv::make_supervisor(pool.executor());
  std::string pid_file = argv[1];
  mv::apply_plan(sup, {{"svc:hijo", "", [pid_file] {
                          mv::LaunchSpec s;
                          s.program = "/bin/sh";
                          s.args = {"-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 600", pid_file};
                          return s;
                        }}});
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
