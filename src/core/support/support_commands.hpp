#pragma once
#include "core/commands/commands.hpp"
#include "core/support/diagnosis.hpp"

namespace mv {

// Everything the diagnosis says, read now: configuration, services, secrets
// (only to mask them), free disk. Reads the credential store: call it on a
// worker, never on the UI thread.
DiagnosisFacts collect_diagnosis(AppState& state, ShellPort& shell, std::int64_t now);

// diagnosis.
void attach_support_commands(CommandRouter& router);

}  // namespace mv
