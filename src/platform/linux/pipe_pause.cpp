#include "platform/pipe_pause.hpp"
#include "platform/await_tuple.hpp"

#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mv::platform {

boost::asio::awaitable<boost::system::error_code> pause_pipe(PipeEnd& pipe,
                                                             std::chrono::steady_clock::time_point until) {
  namespace asio = boost::asio;
  asio::steady_timer timer(pipe.get_executor(), until);
  // Released, the descriptor leaves the reactor's epoll set and its writes wake nobody.
  const int fd = pipe.release();
  auto [waited] = co_await timer.async_wait(kAwait);
  boost::system::error_code ec;
  pipe.assign(fd, ec);
  if (ec) {
    ::close(fd);
    co_return ec;
  }
  co_return waited;
}

}  // namespace mv::platform
