#include "platform/https_get.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/log_line.hpp"
#include "platform/linux/transfer_text.hpp"

namespace mv::platform {

std::string transfer_failure_text(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "no se encontró el servidor de actualizaciones. Revisá que la PC tenga internet y volvé a probar.";
    case CURLE_COULDNT_CONNECT:
      return "no se pudo conectar con el servidor de actualizaciones. Revisá que la PC tenga internet y volvé a probar.";
    case CURLE_OPERATION_TIMEDOUT:
      return "la conexión con el servidor de actualizaciones es demasiado lenta o dejó de responder. "
             "Volvé a probar más tarde.";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "la conexión con el servidor de actualizaciones se cortó antes de terminar. "
             "Revisá que la PC tenga internet y volvé a probar.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return "no se pudo comprobar que el servidor de actualizaciones sea el verdadero. Revisá que la fecha y la "
             "hora de la PC estén bien y volvé a probar.";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "el servidor de actualizaciones pidió una conexión sin cifrar y se rechazó por seguridad. "
             "Si sigue pasando, avisá a soporte de MV Cuentra.";
    case CURLE_URL_MALFORMAT: return "la dirección de la actualización no es válida. Avisá a soporte de MV Cuentra.";
    case CURLE_TOO_MANY_REDIRECTS:
      return "el servidor de actualizaciones redirige sin fin. Volvé a probar más tarde y, si sigue pasando, "
             "avisá a soporte de MV Cuentra.";
    case CURLE_WRITE_ERROR:
      return "no se pudo guardar la descarga. Revisá que quede lugar libre en el disco y volvé a probar.";
    default: return "falló la conexión con el servidor de actualizaciones. Volvé a probar más tarde.";
  }
}

namespace {

struct Sink {
  std::int64_t max_bytes = 0;
  std::int64_t received = 0;
  bool too_big = false;
  std::string* memory = nullptr;
  std::FILE* file = nullptr;
  bool write_failed = false;
  const DownloadProgress* progress = nullptr;
  const DownloadChunk* chunk = nullptr;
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
    if (sink->chunk != nullptr && *sink->chunk) (*sink->chunk)(data, n);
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

// The address without its path and query: enough to tell hosts apart in the log.
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  return url.substr(0, url.find_first_of("/?#", start));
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
  // A host that trickles is given up long before the total limit.
  if (limits.low_speed_bytes > 0 && limits.low_speed_time_s > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
  }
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
    return fail("la descarga supera el límite de " + limit_text(limits.max_bytes) +
                ", más de lo que puede pesar una actualización, y se canceló. Avisá a soporte de MV Cuentra.");
  if (sink.write_failed) rc = CURLE_WRITE_ERROR;
  if (rc != CURLE_OK) {
    // The person at the PC gets what to do; the log keeps libcurl's own words.
    log_line(kLogApp, "actualizaciones: " + host_of(url) + ": " + (error[0] != '\0' ? error : curl_easy_strerror(rc)));
    return fail(transfer_failure_text(rc));
  }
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
                      const DownloadProgress& progress, const DownloadChunk& chunk) {
  // The caller's folder is private to this user; "x" refuses a file already there.
  std::FILE* out = std::fopen(file.string().c_str(), "wbx");
  if (out == nullptr) return fail("no se pudo crear el archivo de la descarga");
  Sink sink;
  sink.max_bytes = limits.max_bytes;
  sink.file = out;
  sink.progress = &progress;
  sink.chunk = &chunk;
  long status = 0;
  Status r = perform(url, limits, sink, status);
  if (std::fclose(out) != 0 && r) r = fail(transfer_failure_text(CURLE_WRITE_ERROR));
  if (r && (status < 200 || status > 299))
    r = fail("el servidor de actualizaciones no entregó el instalador (respondió con el estado " +
             std::to_string(status) + "). Volvé a probar más tarde.");
  return r;
}

}  // namespace mv::platform
