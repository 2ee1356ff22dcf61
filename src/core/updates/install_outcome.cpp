/*
 * Exchanges one-line files with an installer in the parent folder of the installed copy. A trial
 * file naming the running version is answered with a started file, and a note about a failed
 * install is read and then deleted. Missing files and failed writes raise no error.
 */
#include "core/updates/install_outcome.hpp"

#include <fstream>
#include <system_error>

namespace mv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTrial = ".mv-cuentra.trial";
constexpr const char* kStarted = ".mv-cuentra.started";
constexpr const char* kNote = ".mv-cuentra.install-note";
// A note is one line the installer wrote; anything longer is not one.
constexpr std::streamsize kLongestNote = 2000;

// An empty file gives an empty string, a missing one gives nothing. "0.2.0 \r\n" becomes "0.2.0",
// so line endings do not upset the version comparison.
std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line(kLongestNote, '\0');
  in.read(line.data(), kLongestNote);
  line.resize(static_cast<std::size_t>(in.gcount()));
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

void report_started(const fs::path& install_parent, std::string_view version) {
  if (first_line(install_parent / kTrial) != std::optional<std::string>(version)) return;
  // Written whole, then renamed: the installer never reads half a version.
  const fs::path tmp = install_parent / (std::string(kStarted).append(".tmp"));
  {
    // The block closes the stream before the rename, which Windows can refuse on an open file.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << version << '\n';
    if (!out.flush()) return;
  }
  std::error_code ec;
  fs::rename(tmp, install_parent / kStarted, ec);
  if (ec) fs::remove(tmp, ec);
}

std::optional<std::string> take_install_note(const fs::path& install_parent) {
  const fs::path file = install_parent / kNote;
  std::optional<std::string> note = first_line(file);
  if (!note) return std::nullopt;
  std::error_code ec;
  // Removed before the empty check, so a blank note does not linger.
  fs::remove(file, ec);
  if (note->empty()) return std::nullopt;
  return note;
}

}  // namespace mv
