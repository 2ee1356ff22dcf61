// Wall time of the network scan on a private /24 with three cameras (the lab
// of tests/cameras/lab.sh; re-runs itself inside it when started directly).
// The floor is the 3 s ONVIF window that the sweep overlaps.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/cameras/netns_thread.hpp"
#include "../tests/cameras/test_support.hpp"
#include "core/cameras/scan.hpp"

int main(int, char** argv) {
  if (std::getenv("MV_LAB_PC") == nullptr) {
    std::string lab = MV_SOURCE_DIR "/tests/cameras/lab.sh";
    execl("/bin/bash", "bash", lab.c_str(), argv[0], static_cast<char*>(nullptr));
    std::perror("lab.sh");
    return 1;
  }
  using clock = std::chrono::steady_clock;
  const int runs = 3;
  std::vector<double> seconds;
  std::size_t found = 0;
  for (int i = 0; i < runs; ++i) {
    auto r = mvtest::in_namespace(mvtest::lab_namespace("MV_LAB_PC"), [&] {
      auto lan = mv::preferred_lan_address();
      if (!lan || mv::to_string(*lan) != "192.168.77.1") throw std::runtime_error("not inside the lab");
      auto start = clock::now();
      auto devices = mvtest::run_sync(mv::scan_network());
      seconds.push_back(std::chrono::duration<double>(clock::now() - start).count());
      return devices;
    });
    if (!r.ok()) {
      std::fprintf(stderr, "scan failed: %s\n", r.error().c_str());
      return 1;
    }
    found = r->size();
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("scan of the lab /24 (253 hosts x 2 ports, ONVIF window 3 s): %zu devices listed, %d scans\n", found,
              runs);
  for (double s : seconds) std::printf("  %.3f s\n", s);
  std::printf("  median %.3f s (goal: at most 3.3 s)\n", seconds[seconds.size() / 2]);
  return 0;
}
