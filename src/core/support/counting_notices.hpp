#pragma once
// Telling the owner when a camera stops counting, and when it counts again.
// The decision is a pure function of when each enabled camera stopped counting
// and of the clock, so a test walks through days in moments: a camera that has
// not counted for ten minutes is said once per outage, and its return once;
// between 23:00 and 07:59 nothing is said, and what happened overnight is said
// once, in one message, at the first check from 08:00 on.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.hpp"
#include "core/services/supervisor.hpp"

namespace mv {

inline constexpr std::int64_t kNotCountingNoticeSeconds = 600;
inline constexpr int kNoticeFirstHour = 8;  // 08:00
inline constexpr int kNoticeLastHour = 22;  // until 22:59

struct LocalTime {
  int hour = 0;
  int minute = 0;
};
using LocalTimeOf = std::function<LocalTime(std::int64_t unix_seconds)>;
// The PC's own local time.
LocalTime local_time_of(std::int64_t unix_seconds);

// One enabled camera as the check sees it: since when it has not been
// counting (nothing while it counts).
struct CameraCounting {
  std::string id;
  std::string name;
  std::optional<std::int64_t> not_counting_since;
};

struct NoticeMemory {
  struct Camera {
    bool told = false;                  // this outage was said (or kept for the morning)
    std::optional<std::int64_t> since;  // the outage it was told for
  };
  struct Night {
    std::string id;
    std::string name;
    std::optional<std::int64_t> stopped;  // the outage began (nothing: it began the day before)
    std::optional<std::int64_t> back;     // it counts again
  };
  std::map<std::string, Camera> cameras;
  std::vector<Night> night;  // kept for the morning, in the order they happened
};

// What to say now, oldest first; `memory` keeps what was said.
std::vector<std::string> counting_notices(NoticeMemory& memory, const std::vector<CameraCounting>& cameras,
                                          std::int64_t now, const LocalTimeOf& local,
                                          std::int64_t after_seconds = kNotCountingNoticeSeconds);

// Since when each enabled camera has not been counting, kept across checks
// from the counting fact the cameras screen shows (its agent's word and the
// app's own check of the camera together): a camera seen not counting for the
// first time starts its outage now, or when its own check began to fail if
// that was earlier. Cameras switched off or removed are forgotten.
std::vector<CameraCounting> track_counting(std::map<std::string, std::int64_t>& since, const AppConfig& config,
                                           const std::map<std::string, ServiceStatus>& status,
                                           const std::map<std::string, CameraHealth>& health, std::int64_t now);

std::string stopped_text(const std::string& name, std::int64_t minutes);
std::string back_text(const std::string& name);

}  // namespace mv
