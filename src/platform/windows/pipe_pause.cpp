#include "platform/pipe_pause.hpp"
#include "platform/await_tuple.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mv::platform {

// A completion port reports only finished reads, so an unread pipe costs nothing.
boost::asio::awaitable<boost::system::error_code> pause_pipe(PipeEnd& pipe,
                                                             std::chrono::steady_clock::time_point until) {
  namespace asio = boost::asio;
  asio::steady_timer timer(pipe.get_executor(), until);
  auto [waited] = co_await timer.async_wait(kAwait);
  co_return waited;
}

}  // namespace mv::platform
