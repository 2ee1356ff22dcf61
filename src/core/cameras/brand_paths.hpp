#pragma once
// Where camera and recorder makers put their RTSP streams, and the order the
// probe asks for them in. Sub-streams come before main streams: they are
// cheaper for the camera to start and enough to prove the credentials.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

struct BrandPaths {
  std::string_view label;
  std::vector<std::string_view> paths;  // "{ch}" stands for the channel number
};

struct Candidate {
  std::string brand;
  std::string path;  // begins with "/"
};

inline constexpr std::string_view kGenericLabel = "Genérica";

const std::vector<BrandPaths>& brand_table();
const std::vector<std::string_view>& generic_paths();

// `lowered_hint` is already lowercased. True when a word of 3 or more bytes of
// the label (split at "/" and spaces) occurs in the hint.
bool brand_matches(std::string_view label, std::string_view lowered_hint);

// Brands that match the hint first (table order kept in both groups), then the
// generic paths; a path never appears twice. Channel 0 means channel 1.
std::vector<Candidate> build_candidates(const std::optional<std::string>& hint, std::uint32_t channel);

}  // namespace mv
