// WinHTTP: the system's own TLS, certificate store and proxy settings, so an
// installation trusts what the machine trusts and needs no CA bundle of ours.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <utility>

#include "platform/https_get.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

std::string limit_text(std::int64_t bytes) {
  if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MB";
  return std::to_string(bytes / 1024) + " KB";
}

// WinHTTP's codes (12001 and up) have their texts in winhttp.dll, not in the system's table.
std::string winhttp_text(DWORD code) {
  HMODULE module = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? GetModuleHandleW(L"winhttp.dll")
                                                                            : nullptr;
  return win::error_text(code, module);
}

// Certificate problems reported through the status callback, read when the
// request fails with ERROR_WINHTTP_SECURE_FAILURE.
std::string certificate_text(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return "el certificado no es de una autoridad de confianza";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return "el certificado es de otro servidor";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return "el certificado está vencido o todavía no vale";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "el certificado fue revocado";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return "el certificado no es válido";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) return "el certificado no sirve para un servidor";
  return {};
}

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && info != nullptr && length >= sizeof(DWORD))
    *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(info);
}

struct Target {
  std::wstring host;
  std::wstring path;  // with the query
  INTERNET_PORT port = 0;
  std::string shown;  // host[:port], for the texts
};

Result<Target> parse_url(const std::string& url) {
  auto wide = win::widen(url);
  if (!wide) return fail("la dirección no es válida");
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(
      -1);
  if (!WinHttpCrackUrl(wide->c_str(), static_cast<DWORD>(wide->size()), 0, &parts))
    return fail("la dirección no es válida");
  // Only HTTPS: a plain download would let anyone on the way swap the feed.
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return fail("solo se aceptan direcciones https");
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  t.port = parts.nPort;
  t.shown = win::narrow_lossy(t.host);
  if (t.port != INTERNET_DEFAULT_HTTPS_PORT) t.shown += ":" + std::to_string(t.port);
  return t;
}

std::string transport_text(DWORD code, DWORD cert_flags, const Target& t, Clock::time_point deadline) {
  // Some WinHTTP builds report a handshake cut short by the receive time-out as
  // a channel error: past the deadline, the time is the reason.
  if (code == ERROR_WINHTTP_TIMEOUT || Clock::now() + std::chrono::milliseconds(20) >= deadline)
    return "se agotó el tiempo de espera de " + t.shown;
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: {
      std::string why = certificate_text(cert_flags);
      return "no se pudo establecer una conexión segura con " + t.shown + ": " +
             (why.empty() ? winhttp_text(code) : why);
    }
    case ERROR_WINHTTP_REDIRECT_FAILED: return "el servidor " + t.shown + " redirigió a una dirección que no es https";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CONNECTION_ERROR: return "no se pudo conectar con " + t.shown + ": " + winhttp_text(code);
    default: return "falló la conexión con " + t.shown + ": " + winhttp_text(code);
  }
}

std::string too_slow_text(const Target& t) {
  return "la conexión con " + t.shown + " es demasiado lenta y la descarga se cortó. Volvé a probar más tarde.";
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 0x7FFFFFFF));
}

// Each wait is bounded by what is left of the whole request's time, so a server
// that trickles bytes cannot stretch it past the limit, and by the minimum
// speed's window, so a server that stops sending is given up within it.
void bound_waits(HINTERNET request, Clock::time_point deadline, const HttpsLimits& limits) {
  DWORD ms = static_cast<DWORD>(remaining_ms(deadline));
  if (limits.low_speed_bytes > 0 && limits.low_speed_time_s > 0)
    ms = std::min<DWORD>(ms, static_cast<DWORD>(limits.low_speed_time_s) * 1000);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
  WinHttpSetOption(request, WINHTTP_OPTION_SEND_TIMEOUT, &ms, sizeof ms);
}

// Receives the bytes of the body; false stops the transfer (a write failed).
using Writer = std::function<bool(const char* data, std::size_t size)>;

// One request. Fills `status`; the error is the transport's own description.
Status perform(const std::string& url, const HttpsLimits& limits, const Writer& write, const DownloadProgress* progress,
               long& status) {
  auto target = parse_url(url);
  if (!target) return Error{target.error()};
  const Target& t = *target;
  const auto deadline = Clock::now() + std::chrono::seconds(limits.total_timeout_s);

  Handle session(WinHttpOpen(L"MV Cuentra updater", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr)  // before Windows 8.1: the machine's WinHTTP proxy setting
    session.h = WinHttpOpen(L"MV Cuentra updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.h == nullptr) return fail("no se pudo iniciar la conexión");
  const int connect_ms = static_cast<int>(std::min<long>(limits.connect_timeout_s, limits.total_timeout_s) * 1000);
  const int total_ms = remaining_ms(deadline);
  WinHttpSetTimeouts(session.h, connect_ms, connect_ms, total_ms, total_ms);
  // Redirects stay on HTTPS (WinHTTP's default, said here so it cannot drift) and are few.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(session.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD max_redirects = 5;
  WinHttpSetOption(session.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects, sizeof max_redirects);

  Handle connection(WinHttpConnect(session.h, t.host.c_str(), t.port, 0));
  if (connection.h == nullptr) return fail(transport_text(GetLastError(), 0, t, deadline));
  Handle request(WinHttpOpenRequest(connection.h, L"GET", t.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (request.h == nullptr) return fail(transport_text(GetLastError(), 0, t, deadline));
  DWORD cert_flags = 0;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&cert_flags);
  WinHttpSetOption(request.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  WinHttpSetStatusCallback(request.h, &on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  bound_waits(request.h, deadline, limits);
  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr))
    return fail(transport_text(GetLastError(), cert_flags, t, deadline));

  DWORD code = 0, size = sizeof code;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(transport_text(GetLastError(), 0, t, deadline));
  std::int64_t total = 0;
  wchar_t length[32];
  DWORD length_size = sizeof length;
  if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &length_size,
                          WINHTTP_NO_HEADER_INDEX)) {
    std::string digits = win::narrow_lossy(std::wstring(length, length_size / sizeof(wchar_t)));
    std::from_chars(digits.data(), digits.data() + digits.size(), total);
  }
  // An announced size over the limit is refused before anything is read.
  if (total > limits.max_bytes) return fail("la descarga supera el límite de " + limit_text(limits.max_bytes));

  std::int64_t received = 0;
  std::string buffer(64 * 1024, '\0');
  // WinHTTP has no minimum speed of its own (libcurl's LOW_SPEED_LIMIT/TIME):
  // the bytes of each window of low_speed_time_s seconds are counted here.
  const bool minimum_speed = limits.low_speed_bytes > 0 && limits.low_speed_time_s > 0;
  const auto window = std::chrono::seconds(limits.low_speed_time_s);
  auto window_start = Clock::now();
  std::int64_t window_bytes = 0;
  for (;;) {
    if (Clock::now() >= deadline) return fail("se agotó el tiempo de espera de " + t.shown);
    bound_waits(request.h, deadline, limits);
    DWORD n = 0;
    if (!WinHttpReadData(request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &n)) {
      DWORD code = GetLastError();
      if (minimum_speed && code == ERROR_WINHTTP_TIMEOUT) return fail(too_slow_text(t));
      return fail(transport_text(code, 0, t, deadline));
    }
    if (n == 0) break;
    if (minimum_speed) {
      window_bytes += n;
      if (Clock::now() - window_start >= window) {
        if (window_bytes < static_cast<std::int64_t>(limits.low_speed_bytes) * limits.low_speed_time_s)
          return fail(too_slow_text(t));
        window_start = Clock::now();
        window_bytes = 0;
      }
    }
    if (received + n > limits.max_bytes) return fail("la descarga supera el límite de " + limit_text(limits.max_bytes));
    if (!write(buffer.data(), n)) return fail("no se pudo guardar la descarga");
    received += n;
    if (progress != nullptr && *progress) (*progress)(received, total);
  }
  status = static_cast<long>(code);
  return {};
}

}  // namespace

Result<HttpsAnswer> https_get(const std::string& url, const HttpsLimits& limits) {
  HttpsAnswer answer;
  Writer keep = [&answer](const char* data, std::size_t size) {
    answer.body.append(data, size);
    return true;
  };
  if (auto r = perform(url, limits, keep, nullptr, answer.status); !r) return Error{r.error()};
  return answer;
}

Status https_download(const std::string& url, const std::filesystem::path& file, const HttpsLimits& limits,
                      const DownloadProgress& progress, const DownloadChunk& chunk) {
  // The caller's folder is private to this user; CREATE_NEW refuses a file already there.
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return fail("no se pudo crear el archivo de la descarga");
  Writer save = [out, &chunk](const char* data, std::size_t size) {
    DWORD written = 0;
    if (!WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written != size) return false;
    if (chunk) chunk(data, size);
    return true;
  };
  long status = 0;
  Status r = perform(url, limits, save, &progress, status);
  if (!CloseHandle(out) && r) r = fail("no se pudo guardar la descarga");
  if (r && (status < 200 || status > 299))
    r = fail("el servidor respondió con el estado " + std::to_string(status) + " al descargar el instalador");
  return r;
}

}  // namespace mv::platform
