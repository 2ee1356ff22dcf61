// A probe of a device that answers 404 to every path: every candidate of the
// brand table is asked (44 DESCRIBE requests for channel 1 without hint), on
// loopback. Prints the wall time per probe and per request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/cameras/test_support.hpp"
#include "core/cameras/probe.hpp"

int main() {
  using clock = std::chrono::steady_clock;
  mvtest::ScriptedPeer peer([](int fd, int, const std::string&) {
    mvtest::send_all(fd, "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\nServer: Bench\r\n\r\n");
  });
  const int runs = 20;
  std::vector<double> ms;
  std::uint32_t tried = 0;
  for (int i = 0; i < runs; ++i) {
    // An empty hint skips OPTIONS: only the DESCRIBE requests are timed.
    mv::ProbeRequest req{"127.0.0.1", peer.port(), std::string(""), 1, "admin", "clave", std::nullopt};
    auto start = clock::now();
    auto r = mvtest::run_sync(mv::probe_camera(req));
    ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    if (!r.ok() || r->ok) {
      std::fprintf(stderr, "unexpected probe outcome\n");
      return 1;
    }
    tried = r->tried;
  }
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  std::printf("probe of a 404-only peer on loopback: %u DESCRIBE requests per probe, %d probes\n", tried, runs);
  std::printf("  per probe: median %.2f ms, min %.2f ms, max %.2f ms\n", median, ms.front(), ms.back());
  std::printf("  per request: median %.3f ms\n", median / tried);
  return 0;
}
