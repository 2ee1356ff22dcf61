#pragma once
// A pause between reads of a child's pipe that costs nothing while the child writes.
#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "platform/process.hpp"

namespace mv::platform {

// Waits until `until` with no read pending on `pipe`, then leaves it ready to be
// read again; what the child writes meanwhile waits in the pipe. On Linux a pipe
// watched for reading wakes us at every write even when nobody reads it, so it is
// unwatched for the pause. The error of the wait: operation_aborted when the
// awaiting operation was cancelled; any error leaves the pipe unusable.
boost::asio::awaitable<boost::system::error_code> pause_pipe(PipeEnd& pipe,
                                                             std::chrono::steady_clock::time_point until);

}  // namespace mv::platform
