// A stand-in counting agent for the supervisor benchmark: prints lines at a fixed
// rate ("lines RATE"), stays silent ("idle"), or floods its output ("flood MB").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "idle";
  if (mode == "flood") {
    long mb = argc > 2 ? std::atol(argv[2]) : 100;
    std::string line(99, 'x');
    line += '\n';
    for (long i = 0; i < mb * 1024L * 1024L / 100; ++i) std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
  }
  if (mode == "lines") {
    int rate = argc > 2 ? std::atoi(argv[2]) : 1000;
    auto next = std::chrono::steady_clock::now();
    for (long n = 0;; ++n) {
      // Ten lines every 10 ms.
      for (int k = 0; k < rate / 100; ++k) std::printf("conteo %ld: movimiento en zona puerta\n", n * 1000 + k);
      std::fflush(stdout);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
