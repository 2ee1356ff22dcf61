// Time from a `preview` call to its data URL against GStreamer's RTSP server on
// loopback (Digest, a key frame every second), and how much of it is the
// interpreter starting and loading the snapshot module versus the stream
// giving its first frame. Prints medians of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/cameras/test_support.hpp"
#include "core/cameras/snapshot.hpp"
#include "core/services/child_run.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

}  // namespace

int main() {
  mvtest::GstServer server("digest", "admin", "p@ss: año", {"/stream1"}, {"--keyframe-every", "25"});
  if (server.port == 0) {
    std::fprintf(stderr, "the GStreamer RTSP server did not start\n");
    return 1;
  }
  mv::RuntimeLocations rt;
  rt.hub_python = "/usr/bin/python3";
  rt.hub_folder = std::string(MV_SOURCE_DIR) + "/hub";
  const mv::PreviewRequest request{"127.0.0.1", server.port, "/stream1", "admin", "p@ss: año", std::nullopt};

  // The first run also builds the server's shared pipeline; it is not counted.
  auto warm = mvtest::run_sync(mv::preview(rt, request));
  if (!warm.ok()) {
    std::fprintf(stderr, "preview failed: %s\n", warm.error().c_str());
    return 1;
  }

  const int runs = 7;
  std::vector<double> total, startup;
  for (int i = 0; i < runs; ++i) {
    auto start = clock_type::now();
    auto r = mvtest::run_sync(mv::preview(rt, request));
    total.push_back(ms_since(start));
    if (!r.ok()) {
      std::fprintf(stderr, "preview failed: %s\n", r.error().c_str());
      return 1;
    }

    // The same interpreter, folder and module import, without touching the stream.
    mv::platform::SpawnOptions o;
    o.program = rt.hub_python;
    o.working_folder = rt.hub_folder;
    o.args = {"-c", "import morvask_hub.snapshot"};
    start = clock_type::now();
    mvtest::run_sync(mv::run_collecting(o, std::nullopt, std::chrono::seconds(40)));
    startup.push_back(ms_since(start));
  }
  double t = median(total), s = median(startup);
  std::printf("preview against the local RTSP server (Digest, key frame every 1 s), %d runs\n", runs);
  std::printf("  call to data URL: median %.0f ms (min %.0f, max %.0f)\n", t,
              *std::min_element(total.begin(), total.end()), *std::max_element(total.begin(), total.end()));
  std::printf("  interpreter start-up and module import: median %.0f ms\n", s);
  std::printf("  stream to first frame and JPEG (the rest): about %.0f ms\n", t - s);
  std::printf("  aim: at most 1500 ms\n");
  return 0;
}
