# Precompiled third-party headers. Almost every source of the core, its tests and
# the benchmarks includes Boost.Asio's coroutine pieces and nlohmann/json, and
# every test GoogleTest: parsed once per target group instead of once per source.
# Only the Linux toolchains use them; the cross and MSVC builds compile as before.
option(MV_PRECOMPILED_HEADERS "Precompile the heavy third-party headers" ON)
if(WIN32 OR MSVC)
  set(MV_PRECOMPILED_HEADERS OFF)
endif()

set(MV_PCH_CORE_HEADERS
  <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional>
  <string> <string_view> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp>
  <boost/asio/co_spawn.hpp> <boost/asio/experimental/awaitable_operators.hpp>
  <boost/asio/io_context.hpp> <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp>
  <boost/asio/this_coro.hpp> <boost/asio/use_awaitable.hpp>
  <nlohmann/json.hpp>)
set(MV_PCH_TEST_HEADERS ${MV_PCH_CORE_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# The core library's own precompiled header; the benchmarks reuse it.
function(mv_precompile_core target)
  if(MV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${MV_PCH_CORE_HEADERS})
  endif()
endfunction()

function(mv_reuse_precompiled target from)
  if(MV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
