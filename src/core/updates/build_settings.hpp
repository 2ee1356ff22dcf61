#pragma once
// The updater's build settings: the release feed's address (HTTPS, path
// "/api/descargas/latest.json") and the release-signing public key (Base64 of
// the two-line minisign public-key file). Set with -DMV_UPDATE_ENDPOINT and
// -DMV_UPDATE_PUBKEY when configuring.

namespace mv {

extern const char* const kUpdateEndpoint;
extern const char* const kUpdatePubkey;

}  // namespace mv
