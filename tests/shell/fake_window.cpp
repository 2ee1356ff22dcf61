// A stand-in window process for the shell's decisions, no GUI: it speaks the
// window protocol (shell/common/window_protocol.hpp) over its standard streams,
// through the same link as the real windows.
//   mv_fake_window --data <folder>
// Writes every line it gets to <folder>/received.jsonl, as it gets it, and
// answers as a window would: open -> url + loaded, show/hide/minimize -> state,
// ping -> pong (unless <folder>/mute exists: a window that hangs), a line that
// is no order -> error. A title of "crash" ends it at once with code 3; the end
// of its input ends it with 0.
// At start it appends the display platform it was given (QT_QPA_PLATFORM, or
// "-") to <folder>/platforms.txt.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/overloaded.hpp"
#include "shell/common/window_link.hpp"

using namespace mv::shell;

namespace {

void say(const wire::Report& report) {
  if (auto line = line_of(report)) {
    std::fwrite(line->data(), 1, line->size(), stdout);
    std::fflush(stdout);
  }
}

// What the window does with an order: false when it ends at once.
bool obey(const wire::Order& order, const std::filesystem::path& data) {
  return std::visit(mv::Overloaded{
                        [](const wire::Open& m) {
                          say(wire::UrlChanged{m.url});
                          say(wire::Loaded{m.url});
                          return true;
                        },
                        [](const wire::Show&) {
                          say(wire::State{true, false});
                          return true;
                        },
                        [](const wire::Hide&) {
                          say(wire::State{false, false});
                          return true;
                        },
                        [](const wire::Minimize&) {
                          say(wire::State{true, true});
                          return true;
                        },
                        [&](const wire::Ping& m) {
                          if (!std::filesystem::exists(data / "mute")) say(wire::Pong{m.id});
                          return true;
                        },
                        [](const wire::Title& m) { return m.text != "crash"; },
                        [](const auto&) { return true; },
                    },
                    order);
}

void refuse(const wire::Failure& failure) {
  if (auto error = answer_to(failure)) say(*error);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--data") == 0) data = argv[i + 1];
  if (data.empty()) return 2;
  std::FILE* log = std::fopen((data / "received.jsonl").string().c_str(), "ab");
  if (!log) return 2;
  if (std::FILE* p = std::fopen((data / "platforms.txt").string().c_str(), "ab")) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::fprintf(p, "%s\n", platform && *platform ? platform : "-");
    std::fclose(p);
  }
  LinkReader reader;
  bool crashed = false;
  auto on_line = [&](std::string_view line) {
    if (crashed) return;
    std::fwrite(line.data(), 1, line.size(), log);
    std::fputc('\n', log);
    std::fflush(log);
    const auto order = decode_order_line(line);
    if (!order.message) return refuse(order.failure);
    crashed = !obey(*order.message, data);
  };
  auto on_too_long = [&] { refuse(too_long_failure(reader)); };
  char chunk[64 * 1024];
  while (!crashed && std::fgets(chunk, sizeof chunk, stdin) != nullptr)
    read_lines(reader, std::string_view(chunk, std::strlen(chunk)), on_line, on_too_long);
  std::fclose(log);
  return crashed ? 3 : 0;
}
