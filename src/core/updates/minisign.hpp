#pragma once
// Minisign public keys and signatures, and their check with libsodium.
//
// A public-key file is two lines:
//   untrusted comment: minisign public key 65F57065E6F9C902
//   RWQCyfnm...   (Base64 of "Ed" + 8-byte key id + 32-byte Ed25519 key)
// A signature file is four:
//   untrusted comment: signature from minisign secret key
//   RUQCyfnm...   (Base64 of "ED" or "Ed" + key id + 64-byte signature)
//   trusted comment: timestamp:1765700000	file:installer.run	hashed
//   ...           (Base64 of the 64-byte signature of signature ‖ trusted comment)
// "ED" signs the BLAKE2b-512 of the file (what minisign makes by default),
// "Ed" the file itself (the legacy form, `minisign -S -l`).
//
// Releases carry their version in the trusted comment, tab-separated fields
// (scripts/package signs them so):
//   timestamp:1765700000	file:mv-cuentra-0.2.0-linux-x86_64.run	version:0.2.0
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mv {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// Strict Base64 (standard alphabet, padding required); nothing on failure.
std::optional<std::string> decode_base64(std::string_view text);

// The key line alone, or the whole two-line file.
Result<MinisignKey> parse_minisign_key(std::string_view text);
// The configured form: Base64 of the two-line public-key file.
Result<MinisignKey> parse_minisign_key_base64(std::string_view base64);
// The signature file's text.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);
// As it appears in a release feed: Base64 of the signature file.
Result<MinisignSignature> parse_minisign_signature_base64(std::string_view base64);

// The legacy form signs the whole message, which must then be held in memory:
// files above this are refused rather than read.
inline constexpr std::uintmax_t kLegacySignatureMaxBytes = 1 << 20;

// Checks the file's bytes and the trusted comment against the key. The
// message says in Spanish what did not match.
Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view content);
// The same over a file, read in pieces for the prehashed form; the legacy form
// only up to kLegacySignatureMaxBytes.
Status verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file);

// What the signature file alone proves, before any byte of the file is
// fetched: it is of this key, and its trusted comment is the signed one.
Status verify_minisign_comment(const MinisignKey& key, const MinisignSignature& sig);

// The value of the field "name:" of a trusted comment (fields separated by
// tabs or spaces); nothing when it is missing or given twice.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// BLAKE2b-512 of a file as its bytes go by, for a prehashed signature: the
// download is checked without ever being read back or held in memory.
struct MinisignHash {
  struct State;
  std::unique_ptr<State> state;
  MinisignHash();
  ~MinisignHash();
  MinisignHash(MinisignHash&&) noexcept;
  MinisignHash& operator=(MinisignHash&&) noexcept;
  void update(const char* data, std::size_t size);
};
// Checks a prehashed signature against the hash of the whole file; refuses
// the legacy form. The hash is finished here and cannot be fed again.
Status verify_minisign_hash(const MinisignKey& key, const MinisignSignature& sig, MinisignHash& hash);

}  // namespace mv
