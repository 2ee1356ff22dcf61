#pragma once
// The release feed: its address, its JSON document and version order.
//
//   {"version": "0.2.0", "notes": "Arreglos", "pub_date": "2026-12-01T12:00:00Z",
//    "platforms": {"linux-x86_64-makeself": {"url": "https://…/mv-cuentra-0.2.0.run",
//                                            "signature": "dW50cnVzdGVk…"}}}
// or, for one platform only, "url" and "signature" at the top level.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

std::optional<SemVer> parse_semver(std::string_view text);
// Precedence of semantic versioning 2.0: a pre-release sorts below its release.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

struct FeedTarget {
  std::string target;       // "linux" or "windows"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // the installer kind: "makeself", "nsis", "msi"
  std::string current_version;
};

// Fills in {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, also
// where they are percent-encoded (%7B%7B…%7D%7D, either letter case).
std::string expand_endpoint(std::string endpoint, const FeedTarget& t);

// Reads a feed document. Nothing when its version is not newer than the
// running one; an error text when the document cannot be read or offers no
// installer for this platform.
Result<std::optional<Release>> parse_feed(std::string_view body, const FeedTarget& t);

}  // namespace mv
