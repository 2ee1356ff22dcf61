#pragma once
// The app's own check that every enabled camera still answers, whatever counting
// agent reads it: one RTSP DESCRIBE with the camera's saved credentials about once
// a minute, on the worker pool, never two at once for one camera, and longer
// pauses after failures (far longer after a refused password: recorders lock an
// account after a few wrong logins, and the channels of one recorder share it).
//
// How to read it. The board keeps one plain record per camera id, for the enabled
// cameras with an address of their own (a test stream given by its url is not
// checked, and has no record). Take a copy with `camera_health_copy` (all ids) or
// `camera_health_of` (one id); never hold on to the board's lock.
//   - `answering()`: the last check got the stream's description. False before
//     the first check too; `checked()` tells the two apart.
//   - `failing()`: the last check failed (did not answer, or refused the login):
//     this camera does not count, whatever its agent says.
//   - `failing_since`: Unix seconds of the first failure of the current run of
//     failures (0 while not failing), so "has not answered for 10 minutes" is
//     `failing() && now - failing_since >= 600`.
//   - `failure`: what the owner reads about the last failed check, the probe's
//     own texts (plain line, then the technical words on a second line, see
//     base/failure_text.hpp); empty while not failing.
//   - `refused`: the failure was a refused user or password (401/403); the next
//     check then waits a long time, and `camera_check_soon` does not hurry it.
// A changed address, port, path or user starts the camera's record afresh; a
// camera switched off or removed loses its record and its checks stop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"

namespace mv {

// Every pause of the check is a multiple of `period`; the app reads it once at
// start from MV_CAMERA_CHECK_MS (milliseconds; tests shorten it, a store never
// sets it). With the default of 60 s:
//   first check of a camera        period / 12 after it is planned (5 s), the n-th
//                                  camera of one plan n × period / 30 later (2 s)
//   after an answer                period (1 min)
//   after a failure to answer      period, then 2 × period from the second on
//   after a refused login          10 × period, doubling up to 60 × period
//                                  (10, 20, 40, 60 min), for every camera that
//                                  shares the host, port and user
//   hurried by the agent's words   no sooner than period / 6 after the last check
//                                  began (10 s)
struct CameraCheckTiming {
  std::chrono::milliseconds period{60000};
};
// The default, or the period from MV_CAMERA_CHECK_MS when it holds a whole
// number of milliseconds from 50 to one day.
CameraCheckTiming camera_check_timing_from_env();

enum class CameraCheckOutcome {
  none,      // not checked yet, or the password could not be read (locked keyring)
  answered,  // 200 to the DESCRIBE
  failed,    // no connection, no answer, not RTSP, or a status other than 200/401/403
  refused,   // 401 or 403: the user or password is refused
};

struct CameraHealth {
  CameraCheckOutcome last = CameraCheckOutcome::none;
  std::string failure;                               // last failed check's text; empty unless failing()
  std::uint32_t failures = 0;                        // consecutive failed checks
  std::int64_t failing_since = 0;                    // Unix seconds of the first of them; 0 unless failing()
  std::int64_t answered_at = 0;                      // Unix seconds of the last answer; 0 before any
  std::int64_t checked_at = 0;                       // Unix seconds the last check ended; 0 before any
  std::uint64_t checks = 0;                          // checks that ended with an outcome
  std::chrono::steady_clock::time_point next_due{};  // when the next check may begin
  bool in_flight = false;                            // a check of this camera is on its way now

  bool checked() const { return last != CameraCheckOutcome::none; }
  bool answering() const { return last == CameraCheckOutcome::answered; }
  bool failing() const { return failures > 0; }
  bool refused() const { return last == CameraCheckOutcome::refused; }
  bool operator==(const CameraHealth&) const = default;
};

// What to check for one camera. The password is read again at every check.
struct CameraCheckTarget {
  std::string id;
  std::string fingerprint;  // a change starts the record afresh (the plan's own fingerprint)
  std::string host;
  std::uint16_t port = 554;
  std::string path;
  std::string user;
  // The saved password (empty when none), or why it cannot be read now: then no
  // check is made (a camera must never be sent an empty password by mistake).
  std::function<Result<std::string>()> password;
};

// One check's outcome and the owner's text for a failure.
struct CameraCheckResult {
  CameraCheckOutcome outcome = CameraCheckOutcome::none;
  std::string failure;
};

struct CameraHealthBoard;  // the records and the check tasks; defined in camera_health.cpp

// `note` (may be empty) gets a line for the camera's log when its checks begin
// to fail, when the reason changes and when it answers again; it is called
// without the board's lock held, from a worker thread.
std::shared_ptr<CameraHealthBoard> make_camera_health(
    boost::asio::any_io_executor executor, CameraCheckTiming timing,
    std::function<void(const std::string& id, std::string line)> note = {});

// Brings the checks in line with the targets: new ids start, ids that are no
// longer there stop and lose their record, a changed fingerprint starts afresh
// (a check still on its way for the old settings is called off, and the new
// settings are asked only once it has ended). Never waits.
void sync_camera_checks(CameraHealthBoard& board, const std::vector<CameraCheckTarget>& targets);
// Stops every check at once, a check on its way included; the records go.
void stop_camera_checks(CameraHealthBoard& board);
// A sign from elsewhere (the agent said frames stopped, or that it counts
// again) that the record may be stale: the next check comes now, or period / 6
// after the last one began. Nothing for an unknown id or after a refused login.
void camera_check_soon(CameraHealthBoard& board, const std::string& id);

// What the camera's agent just said (a line that it counts, or that its frames
// stopped), taken as a reason to look again, never as the answer: a "counts"
// while the checks fail, or a "stopped" while they pass, hurries the next check
// as `camera_check_soon` does.
void camera_agent_says(CameraHealthBoard& board, const std::string& id, bool counting);

std::map<std::string, CameraHealth> camera_health_copy(CameraHealthBoard& board);
std::optional<CameraHealth> camera_health_of(CameraHealthBoard& board, const std::string& id);

// One check: DESCRIBE with the target's credentials (the RTSP client's single
// authenticated retry after a challenge). Outcome `none` when the password
// cannot be read now.
boost::asio::awaitable<CameraCheckResult> check_camera(const CameraCheckTarget& target);

// How long after a check with `outcome` the next one waits, `failures` being
// the consecutive failures counted with it.
std::chrono::milliseconds camera_check_pause(const CameraCheckTiming& timing, CameraCheckOutcome outcome,
                                             std::uint32_t failures);

}  // namespace mv
