#include "platform/https_get.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace mv::platform {

namespace {

struct Sink {
  std::int64_t max_bytes = 0;
  std::int64_t received = 0;
  bool too_big = false;
  std::string* memory = nullptr;
  std::FILE* file = nullptr;
  bool write_failed = false;
  const DownloadProgress* progress = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->received + static_cast<std::int64_t>(n) > sink->max_bytes) {
    sink->too_big = true;
    return 0;  // makes libcurl stop with a write error
  }
  if (sink->memory != nullptr) {
    sink->memory->append(data, n);
  } else {
    if (std::fwrite(data, 1, n, sink->file) != n) {
      sink->write_failed = true;
      return 0;
    }
  }
  sink->received += static_cast<std::int64_t>(n);
  return n;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (total > sink->max_bytes) {
    sink->too_big = true;
    return 1;  // announced size over the limit: stop before reading it
  }
  if (sink->progress != nullptr && *sink->progress) (*sink->progress)(now, total);
  return 0;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

std::string limit_text(std::int64_t bytes) {
  if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MB";
  return std::to_string(bytes / 1024) + " KB";
}

// One request. Fills `status`; the error is the transport's own description.
Status perform(const std::string& url, const HttpsLimits& limits, Sink& sink, long& status) {
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail("no se pudo iniciar la conexión");
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Only HTTPS, also after a redirect: a downgrade would let anyone on the way
  // swap the feed (the installer itself is checked by its signature anyway).
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.total_timeout_s);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "MV Cuentra updater");
  // libcurl itself does not read CURL_CA_BUNDLE (only the curl tool does).
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle != nullptr && *bundle != '\0')
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(c);
  if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED)
    return fail("la descarga supera el límite de " + limit_text(limits.max_bytes));
  if (sink.write_failed) return fail("no se pudo guardar la descarga");
  if (rc != CURLE_OK) return fail(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return {};
}

}  // namespace

Result<HttpsAnswer> https_get(const std::string& url, const HttpsLimits& limits) {
  HttpsAnswer answer;
  Sink sink;
  sink.max_bytes = limits.max_bytes;
  sink.memory = &answer.body;
  if (auto r = perform(url, limits, sink, answer.status); !r) return Error{r.error()};
  return answer;
}

Status https_download(const std::string& url, const std::filesystem::path& file, const HttpsLimits& limits,
                      const DownloadProgress& progress) {
  // The caller's folder is private to this user; "x" refuses a file already there.
  std::FILE* out = std::fopen(file.string().c_str(), "wbx");
  if (out == nullptr) return fail("no se pudo crear el archivo de la descarga");
  Sink sink;
  sink.max_bytes = limits.max_bytes;
  sink.file = out;
  sink.progress = &progress;
  long status = 0;
  Status r = perform(url, limits, sink, status);
  if (std::fclose(out) != 0 && r) r = fail("no se pudo guardar la descarga");
  if (r && (status < 200 || status > 299))
    r = fail("el servidor respondió con el estado " + std::to_string(status) + " al descargar el instalador");
  return r;
}

}  // namespace mv::platform
