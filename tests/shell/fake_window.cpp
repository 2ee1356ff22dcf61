// A stand-in window process for the shell's decisions, no GUI: it speaks the
// window protocol (shell/common/app_shell.hpp) over its standard streams.
//   mv_fake_window --data <folder>
// Writes every line it gets to <folder>/received.jsonl, as it gets it, and
// answers as a window would: open -> url + loaded, show/hide/minimize -> state,
// ping -> pong (unless <folder>/mute exists: a window that hangs). A title of
// "crash" ends it at once with code 3; the end of its input ends it with 0.
// At start it appends the display platform it was given (QT_QPA_PLATFORM, or
// "-") to <folder>/platforms.txt.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

void say(const json& m) {
  const std::string line = m.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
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
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
    const json m = json::parse(line, nullptr, false);
    line.clear();
    if (!m.is_object()) continue;
    const std::string op = m.value("op", "");
    if (op == "open") {
      const std::string url = m.value("url", "");
      say({{"ev", "url"}, {"url", url}});
      say({{"ev", "loaded"}, {"url", url}});
    } else if (op == "show") {
      say({{"ev", "state"}, {"visible", true}, {"minimized", false}});
    } else if (op == "hide") {
      say({{"ev", "state"}, {"visible", false}, {"minimized", false}});
    } else if (op == "minimize") {
      say({{"ev", "state"}, {"visible", true}, {"minimized", true}});
    } else if (op == "ping") {
      if (!std::filesystem::exists(data / "mute")) say({{"ev", "pong"}, {"id", m.value("id", 0)}});
    } else if (op == "title" && m.value("text", "") == "crash") {
      std::fclose(log);
      return 3;
    }
  }
  std::fclose(log);
  return 0;
}
