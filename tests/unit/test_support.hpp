#pragma once
// Small helpers shared by the unit tests: private temporary folders and
// environment overrides that restore themselves.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace mv::test {

struct TempDir {
  std::filesystem::path path;
  // A new folder of our own: creating it fails when the name is taken, so try another.
  TempDir() {
    std::random_device seed;
    std::mt19937_64 gen(seed());
    for (;;) {
      path = std::filesystem::temp_directory_path() / ("mv-test-" + std::to_string(gen() % 1000000000000ULL));
      std::error_code ec;
      if (std::filesystem::create_directory(path, ec)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

struct EnvOverride {
  std::string name;
  std::optional<std::string> old;
  EnvOverride(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    set(value);
  }
  ~EnvOverride() { set(old); }
  void set(const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");  // empty removes it
#else
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
#endif
  }
};

inline std::string slurp(const std::filesystem::path& p) {
  FILE* f = std::fopen(p.string().c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace mv::test
