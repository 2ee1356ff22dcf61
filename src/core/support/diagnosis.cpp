/*
 * Builds a plain-text report in Spanish on the app, its cameras, panel, import and tunnel, with
 * credentials masked. diagnosis_text only reads the facts it is given, looking services up by
 * "cam:" plus the camera id or by an "svc:" name; a missing entry changes the wording or leaves a
 * part out. The finished text goes through mask_secrets as the last step, which replaces the known
 * values first and then matches each line against patterns for secrets that were not listed.
 * Anything added to the report has to go in before that call to be masked.
 */
#include "core/support/diagnosis.hpp"

#include <algorithm>
#include <cstdio>
#include "base/std_regex.hpp"

#include "base/failure_text.hpp"
#include "base/percent_encoding.hpp"
#include "core/services/text_lines.hpp"
#include "core/session/access_code.hpp"

namespace mv {

namespace {

void replace_all(std::string& text, const std::string& what, const std::string& with) {
  // An empty string is found at every position, so without this check the loop would insert text
  // forever.
  if (what.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    // Searching resumes after the inserted text, so a replacement that contains the searched text
    // is not matched again.
    at += with.size();
  }
}

// In the format, $1 to $3 stand for captured groups, so a dollar sign in the mask text could be
// read as one too.
std::string regex_mask(const std::string& text, const std::regex& re, const std::string& format) {
  return std::regex_replace(text, re, format);
}

// A run that looks like a generated token: long, with capitals, small letters
// and digits all present (a base64 token), or long lowercase hexadecimal (a key).
bool token_like(const std::string& run) {
  if (run.size() < 32) return false;
  bool upper = false, lower = false, digit = false, hex_only = true;
  for (char c : run) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
    digit = digit || (c >= '0' && c <= '9');
    hex_only = hex_only && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  }
  // Thirty-two digits pass as hexadecimal, while thirty-two small letters that include a "g" pass
  // neither test.
  return (upper && lower && digit) || hex_only;
}

// Copies the text, judging each unbroken run of token characters as a whole. A space, dot or colon
// ends a run, so the parts on either side of it are measured separately.
std::string mask_token_runs(const std::string& text) {
  auto run_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-';
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!run_char(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && run_char(text[j])) ++j;
    std::string run = text.substr(i, j - i);
    out += token_like(run) ? std::string(kMasked) : run;
    i = j;
  }
  return out;
}

// The first match wins, so the order of the tests is the priority: a switched-off camera reads as
// off even if a status remains, and waiting for the keyring hides the states below it. When the
// program runs without counting, a failing check points at the camera; otherwise it is reported as
// still connecting.
std::string state_words(const Camera& cam, const ServiceStatus* s, const CameraHealth* h) {
  if (!cam.enabled) return "Apagada";
  if (s == nullptr) return "Iniciando (todavía sin estado)";
  if (!s->waiting.empty()) return "Esperando el llavero de claves (" + s->waiting + ")";
  if (camera_counts(*s, h)) return s->needs_zones ? "Contando, faltan las zonas" : "Contando";
  if (s->running && h && h->failing()) return "No cuenta: la cámara no responde";
  if (s->running) return "Conectando (el programa corre pero no llegan imágenes)";
  if (s->restarts > 0) return "No cuenta, se reconecta solo";
  return "Iniciando";
}

std::string service_words(const ServiceStatus* s) {
  if (s == nullptr) return "sin estado";
  if (!s->waiting.empty()) return "esperando el llavero de claves (" + s->waiting + ")";
  return s->running ? "en marcha" : "detenido";
}

void add_log(std::string& out, const ServiceStatus* s) {
  if (s == nullptr || s->log.empty()) return;
  out += "  Últimas líneas:\n";
  // The sizes are compared before subtracting because they are unsigned: for a short log the
  // result would wrap to a huge index and no line would be printed.
  std::size_t first = s->log.size() > kDiagnosisLogLines ? s->log.size() - kDiagnosisLogLines : 0;
  for (std::size_t i = first; i < s->log.size(); ++i) out += "    " + s->log[i] + "\n";
}

std::string bytes_words(std::uintmax_t bytes) {
  char buf[48];
  // Units are powers of 1024: 1610612736 bytes give 1.5 and print as "1,5 GB", while half of that
  // stays below 1 and prints as "768 MB".
  double gb = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
  if (gb >= 1) std::snprintf(buf, sizeof buf, "%.1f GB", gb);
  else std::snprintf(buf, sizeof buf, "%.0f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::string s = buf;
  std::replace(s.begin(), s.end(), '.', ',');  // es-AR writes the decimal comma
  return s;
}

// The lookup adds no entry. The pointer leads into the map itself, so it is good only while the
// map lives and keeps that entry.
const ServiceStatus* find(const std::map<std::string, ServiceStatus>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

std::string mask_secrets(std::string text, const std::vector<std::string>& secrets) {
  // Longest first, so a secret that contains another is masked whole.
  std::vector<std::string> values;
  // Values under four characters are left out, since replacing something like "12" everywhere
  // would blot out ports, dates and counts.
  for (const std::string& s : secrets)
    if (s.size() >= 4) values.push_back(s);
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& v : values) {
    replace_all(text, v, kMasked);
    // Inside a URL a secret may be written percent-encoded, as p%40ss for p@ss, which the plain
    // replacement misses.
    replace_all(text, percent_encoded(v), kMasked);
  }

  // Line by line: the shape rules below end at the line's end.
  std::string out;
  std::size_t start = 0;
  // Takes the rest of the line, so a cookie header with several pairs is masked whole and not just
  // up to its first semicolon.
  static const std::regex header(R"(((?:proxy-)?authorization|www-authenticate|set-cookie|cookie)(\s*:\s*).*)",
                                 std::regex::icase);
  // The second group also accepts a closing quote before the colon, which covers JSON: in "token":
  // "abc" the groups are token, then the quote, colon and space, then the opening quote, and only
  // abc is replaced.
  static const std::regex named(
      R"(([A-Za-z0-9_.-]*(?:token|secret|key|password|passwd|pass|pwd|session|cookie|access_code|code_acceso|clave_acceso))(\s*[:=]\s*|\s*"\s*:\s*)(["']?)([^\s"'&;,<>]+))",
      std::regex::icase);
  // Covers command-line options whose value follows a space, as in "--token abc", where the
  // pattern above finds no colon or equals sign.
  static const std::regex flag(R"((--(?:token|password|pass|secret|key)(?:\s+|=))([^\s"']+))", std::regex::icase);
  static const std::regex bearer(R"(\b(Bearer|Basic|Digest)\s+[A-Za-z0-9+/=._~-]{6,})", std::regex::icase);
  // Compiled once, like the others: two diagnoses at the same moment would
  // otherwise compile at once, and libstdc++'s regex compiler writes a shared
  // character cache unguarded while it does.
  static const std::regex code(std::regex_replace(std::string(kAccessCodePrefix), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                  R"(\$&)") +
                               "[A-Za-z0-9_=-]+");
  // The bound includes text.size() so that text ending in a newline gets one last empty pass,
  // which leaves through the break; the output keeps the same line breaks as the input.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    line = mask_credentials(std::move(line));
    line = regex_mask(line, header, std::string("$1$2") + kMasked);
    line = regex_mask(line, flag, std::string("$1") + kMasked);
    line = regex_mask(line, named, std::string("$1$2$3") + kMasked);
    line = regex_mask(line, bearer, std::string("$1 ") + kMasked);
    // The prefix is written back, so the report still shows that an access code stood there.
    line = regex_mask(line, code, std::string(kAccessCodePrefix) + kMasked);
    line = mask_token_runs(line);
    out += line;
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string diagnosis_text(const DiagnosisFacts& f) {
  const AppConfig& c = f.config;
  std::string out;
  out += "Diagnóstico de MV Cuentra\n";
  out += "Versión: " + f.version + "\n";
  out += "Sistema: " + f.system + "\n";
  out += "Fecha: " + f.when + "\n";
  out += "Local: " + (c.local ? c.local->name + " (" + c.local->rubro + ")" : std::string("todavía sin crear")) + "\n";
  out += "Disco libre: " + (f.free_bytes ? bytes_words(*f.free_bytes) : std::string("no se pudo saber")) + "\n";

  std::size_t enabled = 0;
  for (const Camera& cam : c.cameras) enabled += cam.enabled ? 1 : 0;
  out += "\nCámaras: " + std::to_string(c.cameras.size()) + " (" + std::to_string(enabled) + " prendidas)\n";
  for (const Camera& cam : c.cameras) {
    const ServiceStatus* s = find(f.status, "cam:" + cam.id);
    // A non-empty url takes the place of the address, port and path, so the report shows one
    // source per camera.
    std::string where = cam.url && !cam.url->empty() ? "transmisión de prueba " + *cam.url
                                                     : cam.ip + ":" + std::to_string(cam.port) + cam.path;
    out += "- " + cam.name + " [" + cam.id + "] · " + cam.brand.value_or("Cámara") + " · " + where;
    if (!cam.user.empty()) out += " · usuario " + cam.user;
    auto hit = f.health.find(cam.id);
    const CameraHealth* h = hit == f.health.end() ? nullptr : &hit->second;
    out += "\n  Estado: " + state_words(cam, s, h);
    if (s) out += " · reinicios " + std::to_string(s->restarts);
    out += "\n";
    // Without a completed check neither line is written, so a missing line does not mean that the
    // camera answers.
    if (h && h->checked()) {
      if (h->failing()) {
        std::string why;
        // Line breaks in the failure become spaces, which keeps the reason on the one report line.
        for (char ch : plain_part(h->failure)) why += ch == '\n' ? ' ' : ch;
        out += "  Chequeo propio: no responde (" + std::to_string(h->failures) + " seguidas)";
        if (!why.empty()) out += ": " + why;
        if (auto detail = detail_part(h->failure); !detail.empty()) out += " [" + std::string(detail) + "]";
        out += "\n";
      } else {
        out += "  Chequeo propio: responde\n";
      }
    }
    add_log(out, s);
  }

  const ServiceStatus* dash = find(f.status, "svc:dashboard");
  out += "\nPanel: " + service_words(dash) + " · puerto " + std::to_string(c.dashboard_port);
  if (dash) out += " · reinicios " + std::to_string(dash->restarts);
  out += "\n";
  add_log(out, dash);
  const ServiceStatus* import = find(f.status, "svc:import");
  // Unlike the panel, the import gets no line at all when it has no status.
  if (import) {
    out += "Importación: " + service_words(import) + " · reinicios " + std::to_string(import->restarts) + "\n";
    add_log(out, import);
  }

  const ServiceStatus* tunnel = find(f.status, "svc:tunnel");
  out += "\nAcceso desde afuera: ";
  if (!c.remote.enabled) out += "apagado";
  else out += std::string("prendido") + (c.remote.video ? ", con video" : ", sólo métricas");
  out += " · código cargado: " + std::string(f.tunnel_token_set ? "sí" : "no");
  if (!c.remote.public_url.empty()) out += " · " + c.remote.public_url;
  // A tunnel with a status shows it even when remote access is off. With no status, it reads "sin
  // estado" if access is on and "no se usa" if it is off.
  out += "\nTúnel: " + (tunnel || c.remote.enabled ? service_words(tunnel) : std::string("no se usa"));
  if (tunnel) out += " · reinicios " + std::to_string(tunnel->restarts);
  out += "\n";
  add_log(out, tunnel);

  return mask_secrets(std::move(out), f.secrets);
}

}  // namespace mv
