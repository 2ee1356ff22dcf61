#pragma once
// Runs code on a thread that has joined one of the test lab's network
// namespaces (see lab.sh). Network namespaces are per thread on Linux, so
// sockets made on that thread live in the lab and nowhere else.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace mvtest {

inline std::string lab_namespace(const char* variable) {
  const char* v = std::getenv(variable);
  if (v == nullptr || *v == '\0')
    throw std::runtime_error(std::string(variable) + " unset: run through tests/cameras/lab.sh");
  return v;
}

// Calls body() on a fresh thread inside namespace `ns`; throws when the thread
// cannot join it (body never runs then).
template <class F>
auto in_namespace(const std::string& ns, F body) -> decltype(body()) {
  using T = decltype(body());
  std::optional<T> out;
  std::string error;
  std::thread t([&] {
    int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      error = "cannot join network namespace " + ns;
      if (fd >= 0) close(fd);
      return;
    }
    close(fd);
    try {
      out.emplace(body());
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  t.join();
  if (!out) throw std::runtime_error(error);
  return std::move(*out);
}

}  // namespace mvtest
