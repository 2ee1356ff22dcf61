#pragma once
// Both ends of the window's line, as free functions over bytes: the framing,
// its bound (core/runtime/line_splitter.hpp) and the decoding are the same in
// the app, both window programs and the tests' stand-in window; only the I/O
// (asio's pipes in the app, a reading thread in each window) is theirs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/line_splitter.hpp"
#include "window_protocol.hpp"

namespace mv::shell {

// The reading end, fed the bytes as they come.
struct LinkReader {
  MessageLineSplitter lines;
};

// Hands each whole line, without its newline, in order, and keeps the start
// of an unfinished one for the next bytes. A line longer than any message is
// dropped up to its end and told to `on_too_long` once, where it began.
void read_lines(LinkReader& reader, std::string_view bytes, const std::function<void(std::string_view line)>& on_line,
                const std::function<void()>& on_too_long);
// One line as the window reads an order, and as the app reads a report.
wire::Decoded<wire::Order> decode_order_line(std::string_view line);
wire::Decoded<wire::Report> decode_report_line(std::string_view line);
// The window's reading end: each line the bytes complete, as an order or a failure.
void read_orders(LinkReader& reader, std::string_view bytes,
                 const std::function<void(wire::Decoded<wire::Order>)>& on_order);
// A line that was no message at all (see MessageChildHooks::on_unreadable).
wire::Failure unreadable(std::string what);
wire::Failure too_long_failure(const LinkReader& reader);

// The writing end: the line that carries a message, with its newline; nothing
// for one longer than the other end reads (it would drop it).
std::optional<std::string> line_of(const wire::Order& order);
std::optional<std::string> line_of(const wire::Report& report);

// What goes back to the sender of a failed line: an error saying why, except
// for an error that failed, which is never answered (so two ends can never go
// on answering each other).
std::optional<wire::Error> answer_to(const wire::Failure& failure);

}  // namespace mv::shell
