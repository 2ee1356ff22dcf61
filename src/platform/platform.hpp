#pragma once
// The OS seam: free functions with one Linux and one Windows implementation.
// Nothing here knows about the product's records; callers in core decide policy.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mv::platform {

// ---- folders -------------------------------------------------------------
// Per-user data folder for the given application id (Windows: roaming AppData;
// Linux: $XDG_DATA_HOME or ~/.local/share). Not created here.
std::optional<std::filesystem::path> app_data_folder(const std::string& app_id);
// Folder holding the running executable's resources (the executable's folder).
std::optional<std::filesystem::path> resource_folder();
// Full path of the running executable.
std::optional<std::filesystem::path> executable_path();

// Where an installed bundle keeps its interpreter and tunnel client, relative to
// the resource folder.
std::filesystem::path bundled_python_relative();
std::string bundled_tunnel_name();
// The development virtual environment's interpreter, where this OS has a
// conventional one. Windows: only when it exists in a folder that no other
// account may write to (a fixed place under C:\ could be planted).
std::optional<std::filesystem::path> dev_venv_python();

// ---- environment -----------------------------------------------------------
// The variable's value when it is set and is valid Unicode text, as UTF-8.
// Windows keeps the environment in UTF-16: the C runtime's getenv answers in the
// ANSI code page, where "C:\\Users\\José" is not UTF-8 and a name outside the
// code page is lost.
std::optional<std::string> environment_text(const std::string& name);

// ---- network adapters ----------------------------------------------------
struct AdapterAddress {
  std::string adapter;               // friendly name (Windows) or interface name
  std::array<std::uint8_t, 4> ipv4;  // network byte order, a.b.c.d
};
// Every IPv4 unicast address of every adapter, in the OS's listing order.
Result<std::vector<AdapterAddress>> list_ipv4_addresses();
// Adapter-name markers of this OS's virtual links (container bridges and the
// like), excluded from the LAN choice besides the common VPN/virtual words.
std::vector<std::string> virtual_adapter_markers();

// The system's neighbour (ARP) table: each IPv4 address with the hardware
// address last learnt for it. Entries still being resolved, or that failed,
// are left out. Hardware addresses are lowercase, colon-separated.
struct Neighbour {
  std::array<std::uint8_t, 4> ipv4;  // a.b.c.d
  std::string hardware;              // "3c:ef:8c:01:02:03"
};
Result<std::vector<Neighbour>> neighbour_table();

// One line naming the operating system, its version and the machine's architecture.
std::string system_description();

// ---- randomness ----------------------------------------------------------
Status random_bytes(std::span<unsigned char> out);

// ---- start at logon ------------------------------------------------------
// The per-user logon entry that starts `command` with the single argument "--minimized".
Result<bool> autostart_exists(const std::string& app_id);
Status autostart_enable(const std::string& app_id, const std::string& display_name,
                        const std::filesystem::path& command);
Status autostart_disable(const std::string& app_id);

// ---- credential store ----------------------------------------------------
// Entries are keyed by (service, user). Read answers nothing when the entry is
// missing or not valid text, and an error when the store could not be asked or
// the entry could not be read (locked, no answer in time): a caller that would
// create a missing entry must not take that for "missing". Write errors carry
// the store's own words.
Result<std::optional<std::string>> credential_read(const std::string& service, const std::string& user);
// The error of a read whose entry sits in a locked keyring (the Secret Service
// locks; the Credential Manager never does), so callers can tell it from a store
// that did not answer.
inline constexpr const char* kCredentialLocked = "el llavero de claves de la sesión está bloqueado";
Status credential_write(const std::string& service, const std::string& user, const std::string& secret,
                        const std::string& comment);
void credential_delete(const std::string& service, const std::string& user);

}  // namespace mv::platform

namespace mv::platform {

// ---- files ---------------------------------------------------------------
// Creates or truncates the file, writes all of content and flushes it to the disk.
Status write_file_durably(const std::filesystem::path& path, const std::string& content);
// Moves from over to, replacing to in one step, and makes the rename durable.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mv::platform

namespace mv::platform {

// ---- the user's browser --------------------------------------------------
// Opens the address with the desktop's default handler and returns at once.
// No shell is involved: the address is passed as one argument.
Status open_in_browser(const std::string& url);

}  // namespace mv::platform

namespace mv::platform {

// ---- local time ----------------------------------------------------------
// RFC 3339 local date and time, whole seconds, numeric offset: 2026-11-23T10:00:00-03:00.
std::string local_rfc3339(std::int64_t unix_seconds);

}  // namespace mv::platform

namespace mv::platform {

// ---- the desktop shell's process -----------------------------------------
// Why the embedded web engine cannot sandbox its pages here (for example the
// process runs as root, or the kernel offers no user namespaces), or nothing
// when it can.
std::optional<std::string> web_sandbox_unavailable();

// A descriptor that becomes readable each time the process is asked to end
// (SIGTERM, SIGINT or SIGHUP on Linux: logout, shutdown, kill, Ctrl+C, the
// terminal closing), so the event loop can quit as the tray's quit item does.
// Read one byte per request. Call once per process. Windows has no such
// signals: it answers an error.
Result<int> termination_requests();

// The per-user folder for sockets and other run-time files ($XDG_RUNTIME_DIR on
// Linux), only when it is a folder of this user that nobody else may enter or
// write to; nothing otherwise (and always nothing on Windows).
std::optional<std::filesystem::path> private_runtime_folder();
// Makes `folder` exist (its parents as usual), owned by this user and closed to
// everybody else. One that belongs to someone else, or is a link, is refused:
// whatever is inside it could have been put there by another user.
Status ensure_private_folder(const std::filesystem::path& folder);
// ensure_private_folder, and everything inside it that this user owns closed to
// everybody else too: folders 0700, files without any right for group or others
// (0600). Links are not followed. On Windows only the folder is made: the
// per-user application-data folder already admits nobody else.
Status make_private_tree(const std::filesystem::path& folder);
// From now on, whatever this process and the programs it starts create is for
// this user only (umask 077). Nothing on Windows, where new files take the
// folder's per-user rights.
void keep_new_files_private();
// True when the process exists but is stopped (SIGSTOP, a debugger), so it can
// answer nothing until somebody resumes it. Always false on Windows.
bool process_stopped(std::int64_t pid);

// Hands memory the allocator keeps free back to the system, so a process that
// released a large part of itself (the web view) also looks smaller.
void return_free_memory();

// For a helper process that talks to its parent over its standard streams: the
// two pipes become its own message streams (never inherited by the processes it
// starts), standard input becomes the null device and standard output points at
// standard error, so nothing else the process or a library prints can end up
// among the messages. Call once, first thing.
struct MessageStreams {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
};
Result<MessageStreams> take_standard_streams();
// ---- firewall ------------------------------------------------------------
// A rule of the system firewall that concerns one program: its own rules and
// those for every program.
struct FirewallRule {
  bool this_program = false;  // false: the rule is for every program
  bool enabled = false;
  bool inbound = false;
  bool allow = false;  // false: it blocks
  bool private_profile = false;
  bool tcp = false;         // TCP or any protocol
  std::string local_ports;  // "*" or a list such as "80,8000-8010"
};
// How the firewall treats connections coming in to a program on private networks.
struct FirewallPicture {
  bool private_on = true;  // it filters the private profile at all
  bool private_allows_by_default = false;
  bool private_blocks_all = false;  // "block every incoming connection", allowed programs included
  std::vector<FirewallRule> rules;
};
// Asks the system firewall (Windows: its COM interface; reading needs no
// rights). Nothing where the app does not look after a firewall (Linux).
// Blocking: a call to the firewall service, so never on the UI thread.
Result<std::optional<FirewallPicture>> firewall_picture(const std::filesystem::path& program);

// ---- updates -------------------------------------------------------------
// How this OS's installers are named in the release feed and run without questions.
struct InstallerKind {
  std::string target;       // "linux", "windows"
  std::string bundle_type;  // the installer kind, the feed's platform-key suffix
  std::vector<std::string> passive_args;
  // The installer replaces this very program (Windows cannot while it runs):
  // it is started on its own, the app ends at once, and the installer starts
  // the new version. Otherwise the app waits for it and starts itself again.
  bool hands_over = false;
  // Followed by this process's id: the argument that tells a handing-over
  // installer which process to wait for before it replaces any file.
  std::string wait_for_process_arg;
};
InstallerKind installer_kind();

// Starts `program` outside every job object of this app (a job that is closed
// kills what is in it), in its own process group and session, and returns once
// it has started; nothing waits for it. The environment is ours plus `env`.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env);
// This process's id.
std::int64_t current_process_id();

// A new folder only this user can enter, inside `parent` (empty: the system's
// temporary folder), its name starting with `prefix`.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent, const std::string& prefix);

// The certificate a program file is code-signed with (Authenticode), as the
// SHA-256 of the signer's certificate in hex; nothing when the file carries no
// signature. A signature that does not match the file's contents is an error.
// Whether the certificate chains to a trusted root is not asked here: the
// caller compares it with a certificate it already trusts. Linux programs
// carry no such signature: always nothing there.
Result<std::optional<std::string>> code_signer(const std::filesystem::path& file);

// Starts `program` again in place of this process (Linux: the same process id;
// Windows: a new process, then this one ends). Returns only on failure.
Status replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// ---- one copy of the services per machine ------------------------------------
// Several accounts may be signed in on one PC at once (Windows' fast user
// switching), each running a whole copy of the app; only one may run the
// services (the panel's port, the cameras). The holder keeps its claim for as
// long as the object lives, or until its process ends, however it ends.
struct ServicesClaim;
struct ServicesClaimDeleter {
  void operator()(ServicesClaim* c) const;
};
using ServicesClaimHandle = std::unique_ptr<ServicesClaim, ServicesClaimDeleter>;
// The machine-wide claim called `name`: held now by this process, or nothing
// when a copy of another account (or another process) holds it. An error says
// why the claim could not be asked for at all. Linux: always held (one desktop
// session at a time on a store PC; the claim is this platform's seam).
Result<ServicesClaimHandle> claim_machine_services(const std::string& name);

}  // namespace mv::platform
