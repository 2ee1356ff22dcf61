#pragma once
// Boost.Asio's use_future for the tests. GCC 12 at -O1 (the sanitizer trees)
// cannot see that the promise handler's `completion` is always set before it
// is used (-Wmaybe-uninitialized inside asio/impl/use_future.hpp); off for
// this header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/use_future.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
