#pragma once
// The async runtime: one io_context run by a fixed set of worker threads.
// Owned by the program entry; everything else gets its executor.
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace mv {

struct WorkerPool {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::jthread> threads;

  explicit WorkerPool(unsigned count = 2) {
    for (unsigned i = 0; i < count; ++i) threads.emplace_back([this] { context.run(); });
  }
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  boost::asio::io_context::executor_type executor() { return context.get_executor(); }
  void stop() {
    guard.reset();
    context.stop();
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
};

}  // namespace mv
