#pragma once
// Turning child output into text lines (made valid UTF-8 by base's utf8_lossy):
// line splitting with a bound on line length, and masking of passwords inside
// stream addresses.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// Longest line kept in a service log; the rest of a longer line is dropped, so a
// child that never writes a line break cannot grow our memory.
inline constexpr std::size_t kMaxLogLineBytes = 2048;

// The last line of a text: lines end at a line feed with a carriage return
// before it removed; a final line break does not start an empty line. Nothing
// when the text has no line at all.
std::optional<std::string> last_line(std::string_view text);

// "scheme://user:secret@host" becomes "scheme://user:***@host", anywhere in the line.
std::string mask_credentials(std::string line);

// What a counting agent's line says about its images, for the camera `camera_id`:
// true for the line it prints once frames arrive ("Contando en la cámara <id>",
// then the end, a full stop or a note in parentheses), false for a line saying
// the frames stopped or the stream was lost, nothing for any other line.
// Surrounding white space is ignored; another camera's id never matches.
std::optional<bool> counting_news(std::string_view camera_id, std::string_view line);

// Whether a line of a panel-suite process says a write failed for lack of room.
bool reports_disk_full(std::string_view line);

// Splits a byte stream into lines (line feed, carriage return before it removed),
// each decoded as lossy UTF-8 and cut at max_bytes.
class LineSplitter {
 public:
  using Sink = std::function<void(std::string)>;
  explicit LineSplitter(Sink sink, std::size_t max_bytes = kMaxLogLineBytes)
      : sink_(std::move(sink)), max_(max_bytes) {}
  void feed(std::string_view bytes);
  // Hands over a last line that had no line break.
  void finish();

 private:
  void emit();
  Sink sink_;
  std::size_t max_;
  std::string pending_;
  bool truncated_ = false;
};

}  // namespace mv
