// Whatever a release host sends: the feed document and the signature text in
// it. The first byte picks the parser; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/updates/minisign.hpp"
#include "core/updates/release_feed.hpp"

// Feeds fuzzer bytes to the release parsers and drops their results, so a run reports only
// crashes, sanitizer findings or hangs. The first byte modulo 4 picks the branch, and later stages
// run only when the parse before them succeeded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Needs the empty check above, since size - 1 would wrap around. The view has no terminating
  // zero.
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const mv::FeedTarget target{"linux", "x86_64", "makeself", "0.1.9"};
  switch (data[0] % 4) {
    case 0: {
      auto feed = mv::parse_feed(in, target);
      if (feed.ok() && feed->has_value()) (void)mv::parse_minisign_signature_base64((*feed)->signature);
      break;
    }
    case 1: {
      auto sig = mv::parse_minisign_signature(in);
      auto key = mv::parse_minisign_key("RWQCyfnmZXD1ZWVztbAYJ2T2r25jpveNkZUJ/4ODvmwGreZxdndsUFPq");
      // The same input serves as signature text and as signed content, so verification runs but
      // can hardly be expected to succeed.
      if (sig.ok() && key.ok()) {
        (void)mv::verify_minisign(*key, *sig, in);
        (void)mv::verify_minisign_comment(*key, *sig);
        (void)mv::trusted_comment_field(sig->trusted_comment, "version");
        mv::MinisignHash hash;
        hash.update(in.data(), in.size());
        (void)mv::verify_minisign_hash(*key, *sig, hash);
      }
      break;
    }
    case 2:
      (void)mv::parse_minisign_key(in);
      (void)mv::parse_minisign_key_base64(in);
      break;
    case 3: {
      auto a = mv::parse_semver(in);
      auto b = mv::parse_semver("1.0.0-rc.1");
      if (a && b) (void)mv::compare(*a, *b);
      (void)mv::expand_endpoint(std::string(in), target);
      break;
    }
  }
  return 0;
}
