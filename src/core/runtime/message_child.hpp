#pragma once
// A child process spoken to in JSON messages, one object per line: written to
// its standard input in order, read line by line from its standard output,
// ended by closing its input (a well-behaved child finishes what it must and
// quits) or, if it is still there after a grace time, by force. Its standard
// error goes on to ours. The app's window process is one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace mv {

struct MessageChild;

struct MessageChildHooks {
  // Both run on the link's strand, in the order things happened; the messages
  // before the end. Hop to another thread yourself.
  std::function<void(nlohmann::json)> on_message;
  std::function<void(std::string why)> on_ended;  // why: empty for a normal end
  // A line that was no JSON object, or longer than any message: what was wrong
  // with it, in Spanish. Without it such lines are only logged.
  std::function<void(std::string what)> on_unreadable;
};

// Starts the program with piped standard streams.
Result<std::shared_ptr<MessageChild>> start_message_child(const boost::asio::any_io_executor& executor,
                                                          platform::SpawnOptions options, MessageChildHooks hooks);
// Queued in order; messages to a process that has ended or is being ended are dropped.
void send_message(const std::shared_ptr<MessageChild>& link, const nlohmann::json& message);
// The same for a line already made (with its newline).
void send_line(const std::shared_ptr<MessageChild>& link, std::string line);
// Closes its input after what was already queued; kills it if it is still
// there after `grace`. Safe to repeat: a repeat with a shorter grace brings the
// kill forward (a quit does not wait as long as a window put away).
void end_message_child(const std::shared_ptr<MessageChild>& link, std::chrono::milliseconds grace);
// From any thread.
bool message_child_ended(const MessageChild& link);
// Its process id, from any thread.
std::int64_t message_child_pid(const MessageChild& link);

}  // namespace mv
