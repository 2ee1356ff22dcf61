#pragma once
// HTTPS requests for the updater: HTTPS only (redirects too), bounded in size
// and time. libcurl on Linux, WinHTTP on Windows (the system's own TLS and
// certificate store). Blocking: callers run them off the worker pool.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace mv::platform {

struct HttpsLimits {
  std::int64_t max_bytes = 0;
  long connect_timeout_s = 15;
  long total_timeout_s = 60;
  // A transfer that moves fewer than low_speed_bytes per second on average
  // over low_speed_time_s seconds is given up (0: no minimum).
  long low_speed_bytes = 0;
  long low_speed_time_s = 0;
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
};

// Bytes received so far and the announced total (0 when unknown).
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;
// Each piece of the body as it is written, in order (to hash it on the way).
using DownloadChunk = std::function<void(const char* data, std::size_t size)>;

// A GET whose body is kept in memory. Any status is an answer; transport
// failures (no connection, certificate, time or size limit) are the error.
Result<HttpsAnswer> https_get(const std::string& url, const HttpsLimits& limits);
// A GET written to the new file `file` (in a folder private to this user).
// Only a 2xx status succeeds.
Status https_download(const std::string& url, const std::filesystem::path& file, const HttpsLimits& limits,
                      const DownloadProgress& progress, const DownloadChunk& chunk = {});

}  // namespace mv::platform
