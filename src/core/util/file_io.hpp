#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace mv {

std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates missing parent folders, writes a temporary file beside the target,
// flushes it to disk and renames it over the target, so readers (and a crash)
// only ever see the old or the new content. Concurrent writers each use their
// own temporary file; the later rename wins.
Status write_file_atomically(const std::filesystem::path& path, const std::string& content);

// Below this much room for us, the configuration, the counts and the panel's
// database can no longer be written reliably: the disk counts as full.
inline constexpr std::uintmax_t kDiskFullBelowBytes = 1024 * 1024;

// Whether the file system holding `folder` (or, while it does not exist yet, its
// nearest existing parent) has less than kDiskFullBelowBytes available to this
// user. One cheap query, no wait; a failed query answers false.
bool disk_full(const std::filesystem::path& folder);

}  // namespace mv
