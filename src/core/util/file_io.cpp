#include "core/util/file_io.hpp"

#include "platform/error_text.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/platform.hpp"

namespace mv {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

static std::string random_suffix() {
  std::array<unsigned char, 6> bytes{};
  if (!platform::random_bytes(bytes)) return "tmp";
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

Status write_file_atomically(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(platform::error_text(ec));
  }
  fs::path tmp = path;
  tmp += "." + random_suffix() + ".tmp";
  if (auto written = platform::write_file_durably(tmp, content); !written) {
    fs::remove(tmp, ec);
    return written;
  }
  if (auto replaced = platform::replace_file(tmp, path); !replaced) {
    fs::remove(tmp, ec);
    return replaced;
  }
  return {};
}

bool disk_full(const fs::path& folder) {
  std::error_code ec;
  fs::path at = folder;
  while (!at.empty() && !fs::exists(at, ec)) {
    if (!at.has_parent_path() || at.parent_path() == at) return false;
    at = at.parent_path();
  }
  if (at.empty()) return false;
  fs::space_info room = fs::space(at, ec);
  return !ec && room.available < kDiskFullBelowBytes;
}

}  // namespace mv
