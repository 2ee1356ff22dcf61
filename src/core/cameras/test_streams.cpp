#include "core/cameras/test_streams.hpp"

#include <algorithm>

#include "base/text_utf8.hpp"

namespace mv {

std::vector<TestStream> test_streams() {
  // The client presets the "restaurante" business type by the first one's name.
  std::vector<TestStream> streams;
  for (const TestStream& s :
       {TestStream{"Restaurante de prueba", kTestStreamRestaurant}, TestStream{"Bar de prueba", kTestStreamBar}})
    if (!s.url.empty()) streams.push_back(s);
  return streams;
}

// An address left out of the build is empty, and an empty address is no stream.
bool is_test_stream(const std::string& url) {
  const auto streams = test_streams();
  return !url.empty() && std::any_of(streams.begin(), streams.end(), [&](const TestStream& s) { return url == s.url; });
}

bool is_camera_source(const std::string& source) {
  return istarts_with_ascii(source, "rtsp://") || istarts_with_ascii(source, "rtsps://") || is_test_stream(source);
}

}  // namespace mv
