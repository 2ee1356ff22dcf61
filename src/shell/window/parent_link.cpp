/*
 * Moves protocol messages between the app's streams and the UI thread. A reader thread blocks on
 * the input and queues what it decodes to qApp, while send writes on its caller's thread.
 */
#include "parent_link.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include <QCoreApplication>
#include <QMetaObject>

#include "shell/common/window_link.hpp"

namespace mv::shell {

void start_reading(ParentLink& link, std::function<void(const wire::Decoded<wire::Order>&)> on_order,
                   std::function<void()> on_end) {
  link.reader = std::thread([in = link.in, on_order = std::move(on_order), on_end = std::move(on_end)] {
    auto hand_over = [&on_order](wire::Decoded<wire::Order> order) {
      // The queued call holds its own copies, as it may run after the reader has finished.
      QMetaObject::invokeMethod(
          qApp, [on_order, order = std::move(order)] { on_order(order); }, Qt::QueuedConnection);
    };
    LinkReader reader;
    char chunk[64 * 1024];
    // fgets returns at each newline, so a message is handed over as soon as it is whole.
    while (std::fgets(chunk, sizeof chunk, in) != nullptr)
      read_orders(reader, std::string_view(chunk, std::strlen(chunk)), hand_over);
    // Posted after the orders, so they are handled before the end is.
    QMetaObject::invokeMethod(qApp, on_end, Qt::QueuedConnection);
  });
}

bool send(ParentLink& link, const wire::Report& report) {
  const auto line = line_of(report);
  // False means no line could be made; a short write still returns true.
  if (!line) return false;
  if (std::fwrite(line->data(), 1, line->size(), link.out) == line->size()) std::fflush(link.out);
  return true;
}

void join(ParentLink& link) {
  if (link.reader.joinable()) link.reader.join();
}

}  // namespace mv::shell
