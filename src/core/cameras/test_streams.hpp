#pragma once
// The test streams the add-camera wizard offers to try the app without a camera
// of one's own. Their addresses are release settings (scripts/package's
// --test-stream-1 and --test-stream-2, CMake's MV_TEST_STREAM_1 and _2), with
// no default: a build without them offers none, so nobody is left waiting on
// an address that was never meant to answer.
#include <string>
#include <vector>

namespace mv {

// As the build was given them; empty for a stream left out.
extern const char* const kTestStreamRestaurant;  // shown as "Restaurante de prueba"
extern const char* const kTestStreamBar;         // shown as "Bar de prueba"

struct TestStream {
  std::string name;
  std::string url;
};

// The streams this build has an address for, in the order they are shown.
std::vector<TestStream> test_streams();

// One of the streams above, exactly as listed.
bool is_test_stream(const std::string& url);

// What the app lets a stream reader open: a camera's rtsp:// or rtsps://
// address, or one of the test streams. Never a file, a web address of anyone's
// choosing, or anything the reader could take for one of its options.
bool is_camera_source(const std::string& source);

}  // namespace mv
