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
#include <array>
#include <cstdint>
#include <filesystem>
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

// Checks the file's bytes and the trusted comment against the key. The
// message says in Spanish what did not match.
Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view content);
// The same over a file, read in pieces for the prehashed form; the legacy form
// reads the whole file, which the download bound keeps finite.
Status verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file);

}  // namespace mv
