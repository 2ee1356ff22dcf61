#include "parent_link.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include <QCoreApplication>
#include <QMetaObject>

#include "core/runtime/line_splitter.hpp"
#include "base/log_line.hpp"
#include "core/runtime/message_line.hpp"

namespace mv::shell {

void start_reading(ParentLink& link, std::function<void(const nlohmann::json&)> on_message,
                   std::function<void()> on_end) {
  link.reader = std::thread([in = link.in, on_message = std::move(on_message), on_end = std::move(on_end)] {
    auto hand_over = [&on_message](std::string_view line) {
      auto message = nlohmann::json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
      if (!message.is_object()) {
        log_line(kLogWindow, "mensaje ilegible de la aplicación");
        return;
      }
      QMetaObject::invokeMethod(qApp, [on_message, message = std::move(message)] { on_message(message); },
                                Qt::QueuedConnection);
    };
    mv::MessageLineSplitter lines;
    char chunk[64 * 1024];
    // fgets returns at each newline, so a message is handed over as soon as it is whole.
    while (std::fgets(chunk, sizeof chunk, in) != nullptr) {
      if (mv::split_message_lines(lines, std::string_view(chunk, std::strlen(chunk)), hand_over) > 0)
        log_line(kLogWindow, "se descartó un mensaje demasiado largo de la aplicación");
    }
    QMetaObject::invokeMethod(qApp, on_end, Qt::QueuedConnection);
  });
}

bool send(ParentLink& link, const nlohmann::json& message) {
  const std::string line = mv::message_line(message);
  if (!mv::line_fits(line)) return false;
  if (std::fwrite(line.data(), 1, line.size(), link.out) == line.size()) std::fflush(link.out);
  return true;
}

void join(ParentLink& link) {
  if (link.reader.joinable()) link.reader.join();
}

}  // namespace mv::shell
