/*
 * Turns bytes into decoded messages and messages into bounded lines. Incoming bytes go through the
 * reader's splitter, which holds the unfinished line between calls, and each whole line is parsed
 * and decoded. Bad input comes out as a failure value, which can then be turned into an error for
 * the sender.
 */
#include "window_link.hpp"

#include "core/runtime/message_line.hpp"

namespace mv::shell {

using nlohmann::json;

namespace {

// The last argument turns exceptions off: broken JSON gives a discarded value, which is not an
// object, so the callers' is_object test catches it too.
json parse_line(std::string_view line) { return json::parse(line.begin(), line.end(), nullptr, false); }

template <class Message>
wire::Decoded<Message> not_an_object() {
  wire::Decoded<Message> out;
  out.failure = unreadable(kNotAnObject);
  return out;
}

template <class Message>
std::optional<std::string> line_for(const Message& message) {
  std::string line = message_line(wire::encode(message));
  // Checked after encoding, since escaping can make the line longer than the text it carries.
  if (!line_fits(line)) return std::nullopt;
  return line;
}

}  // namespace

void read_lines(LinkReader& reader, std::string_view bytes, const std::function<void(std::string_view line)>& on_line,
                const std::function<void()>& on_too_long) {
  split_message_lines(reader.lines, bytes, on_line, on_too_long);
}

wire::Decoded<wire::Order> decode_order_line(std::string_view line) {
  const json object = parse_line(line);
  if (!object.is_object()) return not_an_object<wire::Order>();
  return wire::decode_order(object);
}

wire::Decoded<wire::Report> decode_report_line(std::string_view line) {
  const json object = parse_line(line);
  if (!object.is_object()) return not_an_object<wire::Report>();
  return wire::decode_report(object);
}

void read_orders(LinkReader& reader, std::string_view bytes,
                 const std::function<void(wire::Decoded<wire::Order>)>& on_order) {
  read_lines(
      reader, bytes, [&](std::string_view line) { on_order(decode_order_line(line)); },
      [&] {
        // An overlong line reaches the same callback as a failure, in its place among the orders.
        wire::Decoded<wire::Order> out;
        out.failure = too_long_failure(reader);
        on_order(std::move(out));
      });
}

wire::Failure unreadable(std::string what) { return wire::Failure{std::move(what), {}, std::nullopt}; }

wire::Failure too_long_failure(const LinkReader& reader) {
  return unreadable(too_long_line_text(reader.lines.max_line));
}

std::optional<std::string> line_of(const wire::Order& order) { return line_for(order); }

std::optional<std::string> line_of(const wire::Report& report) { return line_for(report); }

std::optional<wire::Error> answer_to(const wire::Failure& failure) {
  // A line that was not even JSON has an empty type, so it is still answered.
  if (failure.type == "error") return std::nullopt;
  return wire::Error{failure.detail};
}

}  // namespace mv::shell
