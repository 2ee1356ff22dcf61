#include "core/updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace mv {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxComment = 1024;

bool ready() {
  return sodium_init() >= 0;  // idempotent and thread-safe
}

// Splits on "\n", dropping one "\r" before it (files written on Windows).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!ready() || text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  auto lines = lines_of(text);
  std::string_view key_line;
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
    key_line = lines[1];
  } else {
    return fail("la clave pública no tiene el formato de minisign");
  }
  auto raw = decode_base64(key_line);
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return fail("la clave pública no tiene el formato de minisign");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignKey> parse_minisign_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return fail("la clave pública no es Base64 válido");
  return parse_minisign_key(*text);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  // A final line feed leaves nothing after it; anything else is not a signature.
  if (lines.size() == 5 && lines[4].empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("la firma no tiene el formato de minisign");
  if (lines[0].size() > kMaxComment + kUntrusted.size() || lines[2].size() > kMaxComment + kTrusted.size())
    return fail("la firma tiene un comentario demasiado largo");
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 74) return fail("la firma no tiene el formato de minisign");
  MinisignSignature sig;
  if (raw->compare(0, 2, "ED") == 0) sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") == 0) sig.prehashed = false;
  else return fail("la firma usa un algoritmo desconocido");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return fail("la firma no tiene el formato de minisign");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<MinisignSignature> parse_minisign_signature_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return fail("la firma no es Base64 válido");
  return parse_minisign_signature(*text);
}

namespace {

constexpr const char* kLegacyRefused =
    "la firma usa el formato antiguo de minisign, que no se acepta para archivos de este tamaño";

// The trusted comment is signed together with the file's signature.
Status check_comment(const MinisignKey& key, const MinisignSignature& sig) {
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.public_key.data()) !=
      0)
    return fail("el comentario firmado fue alterado");
  return {};
}

Status check_signed(const MinisignKey& key, const MinisignSignature& sig, const unsigned char* message,
                    std::size_t length) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.public_key.data()) != 0)
    return fail("la firma no corresponde al archivo descargado");
  return check_comment(key, sig);
}

Status check_key(const MinisignKey& key, const MinisignSignature& sig) {
  if (!ready()) return fail("no se pudo iniciar la biblioteca de firmas");
  if (sig.key_id != key.key_id) return fail("la firma no es de la clave de MV Cuentra");
  return {};
}

}  // namespace

Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view content) {
  if (auto k = check_key(key, sig); !k) return k;
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  if (!sig.prehashed) return check_signed(key, sig, bytes, content.size());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), bytes, content.size(), nullptr, 0);
  return check_signed(key, sig, hash.data(), hash.size());
}

Status verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file) {
  if (auto k = check_key(key, sig); !k) return k;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("no se pudo leer el archivo descargado");
  if (!sig.prehashed) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail("no se pudo leer el archivo descargado");
    if (size > kLegacySignatureMaxBytes) return fail(kLegacyRefused);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    if (in.bad() || all.size() > kLegacySignatureMaxBytes) return fail("no se pudo leer el archivo descargado");
    return check_signed(key, sig, reinterpret_cast<const unsigned char*>(all.data()), all.size());
  }
  MinisignHash hash;
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) hash.update(buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return fail("no se pudo leer el archivo descargado");
  return verify_minisign_hash(key, sig, hash);
}

Status verify_minisign_comment(const MinisignKey& key, const MinisignSignature& sig) {
  if (auto k = check_key(key, sig); !k) return k;
  return check_comment(key, sig);
}

std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  std::optional<std::string> found;
  while (!comment.empty()) {
    auto end = comment.find_first_of(" \t");
    std::string_view field = comment.substr(0, end);
    if (field.size() > name.size() && field.substr(0, name.size()) == name && field[name.size()] == ':') {
      if (found) return std::nullopt;  // twice: which one was meant is anyone's guess
      found = std::string(field.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return found;
}

struct MinisignHash::State {
  crypto_generichash_state blake2b;
  bool finished = false;
};

MinisignHash::MinisignHash() : state(std::make_unique<State>()) {
  if (ready()) crypto_generichash_init(&state->blake2b, nullptr, 0, crypto_generichash_BYTES_MAX);
}
MinisignHash::~MinisignHash() = default;
MinisignHash::MinisignHash(MinisignHash&&) noexcept = default;
MinisignHash& MinisignHash::operator=(MinisignHash&&) noexcept = default;

void MinisignHash::update(const char* data, std::size_t size) {
  if (state && !state->finished && size > 0)
    crypto_generichash_update(&state->blake2b, reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(size));
}

Status verify_minisign_hash(const MinisignKey& key, const MinisignSignature& sig, MinisignHash& hash) {
  if (auto k = check_key(key, sig); !k) return k;
  if (!sig.prehashed) return fail(kLegacyRefused);
  if (!hash.state || hash.state->finished) return fail("no se pudo comprobar el archivo descargado");
  hash.state->finished = true;
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&hash.state->blake2b, digest.data(), digest.size());
  return check_signed(key, sig, digest.data(), digest.size());
}

}  // namespace mv
