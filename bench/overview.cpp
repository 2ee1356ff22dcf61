// Cost of one overview call (the client polls it every 3 s on the UI thread)
// with 64 cameras whose logs are full, and how much of it goes to the secret
// read, the adapter listing and the QR rendering (a code is drawn again only
// when its address changes). Prints figures; never fails.
// Run inside a session with a Secret Service (bench/run does that).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/overview/overview.hpp"
#include "core/overview/qr_svg.hpp"
#include "core/secrets/secret_store.hpp"
#include "platform/platform.hpp"

using namespace mv;
using Clock = std::chrono::steady_clock;

static void report(const char* what, int rounds, const std::function<void()>& f) {
  for (int i = 0; i < 20; ++i) f();  // warm caches and the D-Bus connection
  std::vector<double> us;
  us.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("%-28s median %8.1f us   p99 %8.1f us\n", what, us[us.size() / 2], us[us.size() * 99 / 100]);
}

int main() {
  boost::asio::io_context io;
  AppState state;
  state.services = make_supervisor(io.get_executor());
  UpdateState updates;
  state.unlocked.set(true);
  state.config.with([](AppConfig& c) {
    c.local = Local{"Almacén de prueba", "tienda", "dueno@example.com"};
    c.remote = Remote{true, "https://almacen-de-prueba.example.com", false};
    for (int i = 0; i < 64; ++i)
      c.cameras.push_back(Camera{"camara-" + std::to_string(i), "Cámara " + std::to_string(i), "192.168.1.100", 554,
                                 "/Streaming/Channels/102", "admin", "Hikvision", "tienda", true, std::nullopt});
  });
  for (int i = 0; i < 64; ++i)
    for (int l = 0; l < 40; ++l)
      push_log_line(*state.services.status, "cam:camara-" + std::to_string(i),
                    "2026-12-14 10:00:" + std::to_string(l) + " personas=12 entradas=7 salidas=5 fps=14.8 cola=0");
  (void)store_secret(kTunnelTokenEntry, "eyJhIjoiYmVuY2gifQ");

  const int rounds = 2000;
  std::size_t bytes = overview(state, updates, unix_now()).dump().size();
  std::printf("overview answer: %zu bytes (64 cameras, 40-line logs)\n", bytes);
  report("overview (whole call)", rounds, [&] { (void)overview(state, updates, unix_now()); });
  // What the UI thread pays per poll: the answer and its text for the page.
  report("overview + answer text", rounds, [&] { (void)overview(state, updates, unix_now()).dump(); });
  report("  secret read", rounds, [] { (void)read_secret(kTunnelTokenEntry); });
  report("  adapter listing", rounds, [] { (void)platform::list_ipv4_addresses(); });
  report("  QR lan_url", rounds, [] { (void)qr_svg("http://192.168.1.20:8000"); });
  report("  QR remote_qr", rounds, [] { (void)qr_svg("https://almacen-de-prueba.example.com"); });
  Locked<QrMemo> memo;
  report("  QR, same text again", rounds, [&] { (void)qr_svg(memo, "https://almacen-de-prueba.example.com"); });
  report("  JSON serialisation", rounds, [&] {
    static auto o = overview(state, updates, unix_now());
    (void)o.dump();
  });
  delete_secret(kTunnelTokenEntry);
  return 0;
}
