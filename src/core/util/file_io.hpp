#pragma once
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

}  // namespace mv
