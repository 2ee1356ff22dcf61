#pragma once
#include "core/commands/commands.hpp"

namespace mv {

// Attaches the handler of every command. Each subsystem adds its own.
void attach_all_commands(CommandRouter& router);

// overview, get_autostart, set_autostart, go_config, open_link.
void attach_core_commands(CommandRouter& router);

// Only https, the local panel and the store's 192.168 LAN may open in the browser.
bool link_allowed(const std::string& url);
inline constexpr const char* kLinkRefused = "Dirección no permitida";

// The start-at-logon entry, always with "--minimized".
bool autostart_enabled();
Status set_autostart(bool enabled);

}  // namespace mv
