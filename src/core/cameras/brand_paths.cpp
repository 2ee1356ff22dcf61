#include "core/cameras/brand_paths.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/text_utf8.hpp"

namespace mv {

const std::vector<BrandPaths>& brand_table() {
  static const std::vector<BrandPaths> table = {
      {"Hikvision", {"/Streaming/Channels/{ch}02", "/Streaming/Channels/{ch}01", "/h264/ch{ch}/sub/av_stream"}},
      {"Dahua", {"/cam/realmonitor?channel={ch}&subtype=1", "/cam/realmonitor?channel={ch}&subtype=0"}},
      {"Tapo / TP-Link", {"/stream2", "/stream1"}},
      {"EZVIZ",
       {"/h264/ch{ch}/sub/av_stream", "/h264/ch{ch}/main/av_stream", "/Streaming/Channels/{ch}02",
        "/Streaming/Channels/{ch}01"}},
      {"Imou", {"/cam/realmonitor?channel={ch}&subtype=1", "/cam/realmonitor?channel={ch}&subtype=0"}},
      {"Uniview", {"/unicast/c{ch}/s1/live", "/unicast/c{ch}/s0/live", "/media/video2", "/media/video1"}},
      {"Reolink", {"/h264Preview_0{ch}_sub", "/h264Preview_0{ch}_main"}},
      {"Axis", {"/axis-media/media.amp?camera={ch}", "/axis-media/media.amp"}},
      {"Hanwha / Wisenet", {"/profile2/media.smp", "/profile1/media.smp"}},
      {"Amcrest", {"/cam/realmonitor?channel={ch}&subtype=1", "/cam/realmonitor?channel={ch}&subtype=0"}},
      {"Foscam", {"/videoSub", "/videoMain"}},
      {"TP-Link VIGI", {"/ch{ch}/stream2", "/ch{ch}/stream1", "/stream2", "/stream1"}},
      {"Intelbras", {"/cam/realmonitor?channel={ch}&subtype=1", "/cam/realmonitor?channel={ch}&subtype=0"}},
      {"Annke", {"/Streaming/Channels/{ch}02", "/Streaming/Channels/{ch}01", "/h264/ch{ch}/sub/av_stream"}},
      {"Lorex",
       {"/cam/realmonitor?channel={ch}&subtype=1", "/cam/realmonitor?channel={ch}&subtype=0",
        "/Streaming/Channels/{ch}02", "/Streaming/Channels/{ch}01"}},
      {"Swann", {"/Streaming/Channels/{ch}02", "/Streaming/Channels/{ch}01", "/h264/ch{ch}/sub/av_stream"}},
      {"Milesight", {"/sub", "/main", "/channel{ch}/sub", "/channel{ch}/main"}},
      {"Bosch",
       {"/rtsp_tunnel?line={ch}&inst=2", "/rtsp_tunnel?line={ch}&inst=1", "/?line={ch}&inst=2", "/?line={ch}&inst=1"}},
      {"Vivotek", {"/live2.sdp", "/live.sdp"}},
      {"Xiongmai / XMeye",
       {"/channel={ch}&stream=1.sdp", "/channel={ch}&stream=0.sdp", "/stream=1.sdp", "/stream=0.sdp"}},
      {"Ubiquiti / UniFi", {"/s2", "/s1", "/s0"}},
  };
  return table;
}

const std::vector<std::string_view>& generic_paths() {
  static const std::vector<std::string_view> paths = {"/",        "/live",   "/live/ch00_1", "/ch0_1.h264",
                                                      "/stream1", "/video1", "/media/video1"};
  return paths;
}

bool brand_matches(std::string_view label, std::string_view lowered_hint) {
  if (lowered_hint.empty()) return false;
  std::string lowered = unicode_lower(label);
  std::string_view rest = lowered;
  while (true) {
    std::size_t cut = rest.find_first_of("/ ");
    std::string_view piece = rest.substr(0, cut);
    if (piece.size() >= 3 && lowered_hint.find(piece) != std::string_view::npos) return true;
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

namespace {

std::string with_channel(std::string_view path, const std::string& ch) {
  std::string out;
  while (true) {
    std::size_t at = path.find("{ch}");
    out.append(path.substr(0, at));
    if (at == std::string_view::npos) return out;
    out.append(ch);
    path.remove_prefix(at + 4);
  }
}

}  // namespace

std::vector<Candidate> build_candidates(const std::optional<std::string>& hint, std::uint32_t channel) {
  const std::string ch = std::to_string(channel == 0 ? 1 : channel);
  const std::string lowered = unicode_lower(hint.value_or(""));

  std::vector<const BrandPaths*> order;
  for (const BrandPaths& b : brand_table()) order.push_back(&b);
  std::stable_partition(order.begin(), order.end(),
                        [&](const BrandPaths* b) { return brand_matches(b->label, lowered); });

  std::vector<Candidate> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view label, std::string path) {
    if (seen.insert(path).second) out.push_back(Candidate{std::string(label), std::move(path)});
  };
  for (const BrandPaths* b : order)
    for (std::string_view p : b->paths) add(b->label, with_channel(p, ch));
  for (std::string_view p : generic_paths()) add(kGenericLabel, std::string(p));
  return out;
}

}  // namespace mv
