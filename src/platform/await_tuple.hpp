#pragma once
// The completion token every coroutine here awaits with: the error code and
// results come back as a tuple, so a failed operation is a value, never a throw.
// One definition for all: sources that share a unity group must not each have their own.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mv {

inline constexpr auto kAwait = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace mv
