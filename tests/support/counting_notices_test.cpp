// When the owner hears that counting stopped, with a fake clock: the
// ten-minute rule, once per outage, quiet hours and the morning's summary.
#include <gtest/gtest.h>

#include "core/state/app_state.hpp"
#include "core/support/counting_notices.hpp"

namespace mv {
namespace {

// A day that starts at 00:00 local time at second 0 of this clock.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kMin = 60;
std::int64_t at(int h, int m, int s = 0, int day = 0) { return day * 24 * kHour + h * kHour + m * kMin + s; }
LocalTime fake_local(std::int64_t t) {
  return LocalTime{static_cast<int>((t / kHour) % 24), static_cast<int>((t / kMin) % 60)};
}

// One camera, checked every 30 s over a stretch of the day.
struct Walk {
  NoticeMemory memory;
  std::map<std::string, std::int64_t> since;
  // Checks from `from` to `to` (inclusive) every 30 s with `down` deciding,
  // per camera and time, whether it is counting; every text said, with its time.
  std::vector<std::pair<std::int64_t, std::string>> said;
  void run(std::int64_t from, std::int64_t to, const std::function<bool(const std::string&, std::int64_t)>& counting,
           std::vector<std::pair<std::string, std::string>> cams = {{"puerta", "Puerta"}}) {
    for (std::int64_t t = from; t <= to; t += 30) {
      std::vector<CameraCounting> list;
      for (auto& [id, name] : cams) {
        CameraCounting c{id, name, std::nullopt};
        if (!counting(id, t)) {
          if (!since.count(id)) since[id] = t;
          c.not_counting_since = since[id];
        } else {
          since.erase(id);
        }
        list.push_back(c);
      }
      for (auto& text : counting_notices(memory, list, t, fake_local)) said.emplace_back(t, text);
    }
  }
};

const std::string kStopped =
    "La cámara \"Puerta\" dejó de contar hace 10 minutos. Revisá que esté prendida y conectada.";
const std::string kBack = "La cámara \"Puerta\" volvió a contar.";

TEST(CountingNotices, TenMinutesWithoutCountingIsSaidOnceAndItsEndOnce) {
  Walk w;
  auto down = [](std::int64_t t) { return (t >= at(10, 0) && t < at(10, 40)) || (t >= at(11, 0) && t < at(11, 20)); };
  w.run(at(9, 0), at(12, 0), [&](const std::string&, std::int64_t t) { return !down(t); });
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {at(10, 10), kStopped}, {at(10, 40), kBack}, {at(11, 10), kStopped}, {at(11, 20), kBack}};
  EXPECT_EQ(w.said, expected);
}

TEST(CountingNotices, AnOutageShorterThanTenMinutesIsNeverSaid) {
  Walk w;
  w.run(at(9, 0), at(11, 0), [](const std::string&, std::int64_t t) { return !(t >= at(10, 0) && t < at(10, 9, 59)); });
  EXPECT_TRUE(w.said.empty());
  // One second short of the rule, in a single check.
  NoticeMemory m;
  EXPECT_TRUE(counting_notices(m, {{"puerta", "Puerta", at(10, 0)}}, at(10, 9, 59), fake_local).empty());
  EXPECT_EQ(counting_notices(m, {{"puerta", "Puerta", at(10, 0)}}, at(10, 10), fake_local),
            std::vector<std::string>{kStopped});
}

TEST(CountingNotices, NightIsQuietAndTheMorningHearsItOnce) {
  Walk w;
  // Down from 22:55 to 02:00, and again from 03:12 until 09:00 the next day.
  auto counting = [](const std::string&, std::int64_t t) {
    return !((t >= at(22, 55) && t < at(2, 0, 0, 1)) || (t >= at(3, 12, 0, 1) && t < at(9, 0, 0, 1)));
  };
  w.run(at(21, 0), at(10, 0, 0, 1), counting);
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {at(8, 0, 0, 1),
       "Durante la noche, la cámara \"Puerta\" dejó de contar a las 22:55 y volvió a contar a las 02:00; la cámara "
       "\"Puerta\" no cuenta desde las 03:12. Revisá que esté prendida y conectada."},
      {at(9, 0, 0, 1), kBack}};
  EXPECT_EQ(w.said, expected);
}

TEST(CountingNotices, TheHoursThatSpeak) {
  struct Case {
    int h, m;
    bool speaks;
  };
  const Case cases[] = {{7, 59, false}, {8, 0, true},   {12, 0, true}, {22, 59, true},
                        {23, 0, false}, {0, 30, false}, {3, 0, false}};
  for (const Case& c : cases) {
    NoticeMemory m;
    auto said = counting_notices(m, {{"puerta", "Puerta", at(c.h, c.m) - 10 * kMin}}, at(c.h, c.m), fake_local);
    EXPECT_EQ(said.size(), c.speaks ? 1u : 0u) << c.h << ":" << c.m;
  }
}

// Said by day, back at night: the return waits for the morning too.
TEST(CountingNotices, AReturnAtNightIsSaidInTheMorning) {
  Walk w;
  w.run(at(22, 0), at(8, 30, 0, 1),
        [](const std::string&, std::int64_t t) { return !(t >= at(22, 30) && t < at(23, 15)); });
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {at(22, 40), kStopped}, {at(8, 0, 0, 1), "Durante la noche, la cámara \"Puerta\" volvió a contar a las 23:15."}};
  EXPECT_EQ(w.said, expected);
}

TEST(CountingNotices, SeveralCamerasAreToldApartAndOneSwitchedOffIsForgotten) {
  Walk w;
  const std::vector<std::pair<std::string, std::string>> both = {{"puerta", "Puerta"}, {"caja", "Caja"}};
  // Both down from 10:00; at 10:20 "caja" is switched off (leaves the list) while still down.
  w.run(
      at(10, 0), at(10, 19, 30), [](const std::string&, std::int64_t) { return false; }, both);
  w.run(at(10, 20), at(10, 30), [](const std::string&, std::int64_t t) { return t >= at(10, 25); },
        {{"puerta", "Puerta"}});
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {at(10, 10), kStopped},
      {at(10, 10), "La cámara \"Caja\" dejó de contar hace 10 minutos. Revisá que esté prendida y conectada."},
      {at(10, 25), kBack}};
  EXPECT_EQ(w.said, expected);
}

TEST(CountingNotices, TheCountingFactGivesEachOutageItsStart) {
  AppConfig config;
  Camera a;
  a.id = "puerta";
  a.name = "Puerta";
  Camera b = a;
  b.id = "caja";
  b.name = "Caja";
  Camera off = a;
  off.id = "deposito";
  off.enabled = false;
  config.cameras = {a, b, off};
  std::map<std::string, ServiceStatus> status;
  status["cam:puerta"].running = true;
  status["cam:puerta"].counting = true;
  status["cam:caja"].running = true;  // running, but no frames: not counting
  std::map<std::string, std::int64_t> since;
  std::map<std::string, CameraHealth> health;

  auto first = track_counting(since, config, status, health, 100);
  ASSERT_EQ(first.size(), 2u);  // the switched-off camera is not watched
  EXPECT_EQ(first[0].not_counting_since, std::nullopt);
  EXPECT_EQ(first[1].not_counting_since, 100);
  // Later checks keep the start; counting again ends the outage.
  EXPECT_EQ(track_counting(since, config, status, health, 700)[1].not_counting_since, 100);
  status["cam:caja"].counting = true;
  EXPECT_EQ(track_counting(since, config, status, health, 800)[1].not_counting_since, std::nullopt);
  status.erase("cam:caja");  // its agent left the plan and came back: a new outage
  EXPECT_EQ(track_counting(since, config, status, health, 900)[1].not_counting_since, 900);
  EXPECT_EQ(since.size(), 1u);
  // An agent that runs and says it counts, while the app's own check finds the
  // camera silent since 850: not counting, and since then.
  status["cam:caja"].running = true;
  status["cam:caja"].counting = true;
  since.clear();
  health["caja"].last = CameraCheckOutcome::failed;
  health["caja"].failures = 2;
  health["caja"].failing_since = 850;
  EXPECT_EQ(track_counting(since, config, status, health, 1000)[1].not_counting_since, 850);
  health.erase("caja");
  EXPECT_EQ(track_counting(since, config, status, health, 1010)[1].not_counting_since, std::nullopt);
}

TEST(CountingNotices, WordsForAShorterSettingStayRight) {
  EXPECT_EQ(stopped_text("Puerta", 1),
            "La cámara \"Puerta\" dejó de contar hace 1 minuto. Revisá que esté prendida y conectada.");
  NoticeMemory m;
  EXPECT_EQ(counting_notices(m, {{"puerta", "Puerta", at(10, 0)}}, at(10, 1), fake_local, 60),
            std::vector<std::string>{stopped_text("Puerta", 1)});
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// The alert strip's lines: newest few kept, a day long, closed one by one.
TEST(StripNotices, KeptADayTheNewestFiveAndClosedByTheOwner) {
  AppState state;
  for (int i = 1; i <= 7; ++i) add_strip_notice(state, "línea " + std::to_string(i), 1000 + i);
  auto list = strip_notices(state, 2000);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list.front().text, "línea 3");
  EXPECT_EQ(list.back().text, "línea 7");
  dismiss_strip_notice(state, list.back().id);
  EXPECT_EQ(strip_notices(state, 2000).back().text, "línea 6");
  // The same words again replace the older line instead of repeating it.
  add_strip_notice(state, "línea 4", 3000);
  list = strip_notices(state, 3000);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list.back().text, "línea 4");
  EXPECT_EQ(strip_notices(state, 1003 + kStripNoticeSeconds).size(), 3u);  // "línea 3" is a day old
  EXPECT_TRUE(strip_notices(state, 3000 + kStripNoticeSeconds).empty());
}

}  // namespace
}  // namespace mv
