#pragma once
// One app per user on Windows, with the decisions of shell/common/instance_claim.hpp:
//
// - The lock is a named mutex, Global\com.mvdevs.morvask-<user SID>-<folder hash>,
//   held by the main thread for the process's whole life (a holder that dies
//   leaves it abandoned, which the next launch takes). Its security descriptor
//   admits only this user.
// - The holder alone listens on a named pipe, \\.\pipe\com.mvdevs.morvask-<SID>-<hash>,
//   created with FILE_FLAG_FIRST_PIPE_INSTANCE (nobody else's pipe can already
//   hold the name), PIPE_REJECT_REMOTE_CLIENTS, and a security descriptor whose
//   owner is this user and whose only entry grants this user access, so no
//   other user can connect or add an instance of their own.
// - A later launch connects (impersonation limited to identification),
//   refuses a pipe whose owner or server process is not this user's, lets the
//   holder take the foreground (AllowSetForegroundWindow), writes "open" and
//   waits up to 3 s for "ok", which the holder sends only after its UI thread
//   has opened the default view. A holder that does not answer is reported,
//   never taken for one that took over.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/result.hpp"

namespace mv::shell::win {

struct Instance {
  bool handed_over = false;     // another copy took the launch: end now, with code 0
  HANDLE mutex = nullptr;       // owned by the thread that claimed it
  HANDLE first_pipe = nullptr;  // the listening instance created by the claim
  std::wstring pipe_name;
  std::wstring sddl;      // the descriptor every pipe instance gets
  HANDLE stop = nullptr;  // set: the listener ends
  std::thread listener;
  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();
};

// The names for this user and data folder (for tests and the note).
struct InstanceNames {
  std::wstring mutex;
  std::wstring pipe;
  std::wstring user_sid;
};
Result<InstanceNames> instance_names(const std::filesystem::path& data_folder);

// Takes the lock or hands the launch over to its holder. Errors are Spanish.
Result<std::unique_ptr<Instance>> claim_instance(const std::filesystem::path& data_folder);
// For the first instance: every later launch runs `open` on the UI thread
// through `post`; the launch is answered once `open` has returned.
void listen_for_launches(Instance& instance, std::function<void(std::function<void()>)> post,
                         std::function<void()> open);
// Ends the listener (before what `open` uses goes away); the lock stays until the process ends.
void stop_listening(Instance& instance);
// Gives the claim up (the restart after an update, whose new program claims again).
void release_instance(Instance& instance);

}  // namespace mv::shell::win
