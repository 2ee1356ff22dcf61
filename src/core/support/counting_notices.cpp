/*
 * Decides what to tell the owner about cameras that stop or resume counting, and words it in
 * Spanish. track_counting turns service status and health checks into a start time for each
 * outage; counting_notices takes a list of that shape and compares it with what was already said.
 * By day a told change becomes its own sentence, while at night it is stored and joined into one
 * summary at the first daytime check. Neither function keeps state itself, so the caller has to
 * pass the same map and memory every time.
 */
#include "core/support/counting_notices.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/platform.hpp"

namespace mv {

namespace {

// Both bounds are whole hours and inclusive, so 22:59 is still day and 23:00 is night.
bool daytime(const LocalTime& t) { return t.hour >= kNoticeFirstHour && t.hour <= kNoticeLastHour; }

std::string clock_text(const LocalTime& t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  return buf;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string night_summary(const std::vector<NoticeMemory::Night>& night, const LocalTimeOf& local) {
  std::string parts;
  std::size_t down = 0;
  for (const auto& n : night) {
    if (!parts.empty()) parts += "; ";
    const std::string cam = "la cámara " + quoted(n.name);
    if (n.stopped && n.back)
      parts += cam + " dejó de contar a las " + clock_text(local(*n.stopped)) + " y volvió a contar a las " +
               clock_text(local(*n.back));
    else if (n.stopped) {
      // Only an entry with a stop and no return adds to the count, which picks the closing advice:
      // none for zero, singular for one, plural for more.
      parts += cam + " no cuenta desde las " + clock_text(local(*n.stopped));
      ++down;
    } else if (n.back) parts += cam + " volvió a contar a las " + clock_text(local(*n.back));
  }
  std::string text = "Durante la noche, " + parts + ".";
  if (down == 1) text += " Revisá que esté prendida y conectada.";
  if (down > 1) text += " Revisá que estén prendidas y conectadas.";
  return text;
}

}  // namespace

LocalTime local_time_of(std::int64_t unix_seconds) {
  // "2026-11-23T10:00:00-03:00"
  const std::string t = platform::local_rfc3339(unix_seconds);
  LocalTime out;
  // Hour digits sit at 11 and 12, minute digits at 14 and 15, so 16 characters are needed. Shorter
  // text leaves 00:00, which counts as night.
  if (t.size() >= 16) {
    out.hour = (t[11] - '0') * 10 + (t[12] - '0');
    out.minute = (t[14] - '0') * 10 + (t[15] - '0');
  }
  return out;
}

std::string stopped_text(const std::string& name, std::int64_t minutes) {
  return "La cámara " + quoted(name) + " dejó de contar hace " + std::to_string(minutes) +
         (minutes == 1 ? " minuto" : " minutos") + ". Revisá que esté prendida y conectada.";
}

std::string back_text(const std::string& name) { return "La cámara " + quoted(name) + " volvió a contar."; }

std::vector<std::string> counting_notices(NoticeMemory& memory, const std::vector<CameraCounting>& cameras,
                                          std::int64_t now, const LocalTimeOf& local, std::int64_t after_seconds) {
  std::vector<std::string> out;
  const bool day = daytime(local(now));

  // Cameras switched off or removed: their outages end unsaid.
  for (auto it = memory.cameras.begin(); it != memory.cameras.end();) {
    bool listed = std::any_of(cameras.begin(), cameras.end(),
                              [&](const CameraCounting& c) { return c.id == it->first; });
    it = listed ? std::next(it) : memory.cameras.erase(it);
  }

  for (const CameraCounting& c : cameras) {
    auto held = std::find_if(memory.night.begin(), memory.night.end(),
                             [&](const NoticeMemory::Night& n) { return n.id == c.id && !n.back; });
    auto known = memory.cameras.find(c.id);
    if (!c.not_counting_since) {
      // Counting: an outage that was said is said to be over, once.
      if (known != memory.cameras.end() && known->second.told) {
        // Marking the stored entry also works at the first morning check, because the summary is
        // built after this loop.
        if (held != memory.night.end()) held->back = now;  // the morning's message tells both
        else if (day) out.push_back(back_text(c.name));
        else memory.night.push_back(NoticeMemory::Night{c.id, c.name, std::nullopt, now});
      }
      // An outage that ended before it was told is forgotten here without a word.
      if (known != memory.cameras.end()) memory.cameras.erase(known);
      continue;
    }
    NoticeMemory::Camera& m = memory.cameras[c.id];
    // A different start time means a new outage, so the told mark is cleared and it can be
    // announced again.
    if (m.since != c.not_counting_since) m = NoticeMemory::Camera{false, c.not_counting_since};
    // With a start of 1000 and a limit of 600, a check at 1599 is silent, one at 1600 tells, and
    // later ones stop at the told mark.
    if (m.told || now - *c.not_counting_since < after_seconds) continue;
    m.told = true;
    // The minutes come from the limit, rounded to the nearest: 600 gives 630 / 60 = 10, and 20
    // gives 0, raised to 1.
    if (day) out.push_back(stopped_text(c.name, std::max<std::int64_t>(1, (after_seconds + 30) / 60)));
    else memory.night.push_back(NoticeMemory::Night{c.id, c.name, c.not_counting_since, std::nullopt});
  }

  if (day && !memory.night.empty()) {
    out.push_back(night_summary(memory.night, local));
    memory.night.clear();
  }
  return out;
}

std::vector<CameraCounting> track_counting(std::map<std::string, std::int64_t>& since, const AppConfig& config,
                                           const std::map<std::string, ServiceStatus>& status,
                                           const std::map<std::string, CameraHealth>& health, std::int64_t now) {
  std::vector<CameraCounting> out;
  std::map<std::string, std::int64_t> kept;
  for (const Camera& cam : config.cameras) {
    if (!cam.enabled) continue;
    auto s = status.find("cam:" + cam.id);
    auto h = health.find(cam.id);
    const CameraHealth* check = h == health.end() ? nullptr : &h->second;
    // A camera with no status entry is treated as not counting.
    const bool counting = s != status.end() && camera_counts(s->second, check);
    CameraCounting c{cam.id, cam.name, std::nullopt};
    if (!counting) {
      auto was = since.find(cam.id);
      std::int64_t start = was != since.end() ? was->second : now;
      // If now is 1000 and the check has failed since 940, the outage starts at 940. A zero
      // failing_since has to be skipped, or the minimum would date the outage to 1970.
      if (check && check->failing() && check->failing_since > 0) start = std::min(start, check->failing_since);
      c.not_counting_since = start;
      kept[cam.id] = *c.not_counting_since;
    }
    out.push_back(std::move(c));
  }
  // The map is replaced, not merged, which drops cameras that count again, were switched off or
  // were removed.
  since = std::move(kept);
  return out;
}

}  // namespace mv
