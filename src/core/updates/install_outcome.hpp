#pragma once
// What a per-user installer and the program it restarts tell each other
// through files beside the installed copy (in its parent folder): the
// installer keeps the old copy until the new version says it started, and
// leaves a note for the next start when an install did not go through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// Tells a watching installer that `version` started, when that is the version
// it put on trial. Nothing happens when no install is watching.
void report_started(const std::filesystem::path& install_parent, std::string_view version);

// The reason the last install did not go through, once: the note is removed
// as it is read. Nothing when there is none.
std::optional<std::string> take_install_note(const std::filesystem::path& install_parent);

}  // namespace mv
