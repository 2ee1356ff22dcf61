#include "parent_link.hpp"

#include <string>

#include <QCoreApplication>
#include <QMetaObject>

namespace mv::shell {

void start_reading(ParentLink& link, std::function<void(const nlohmann::json&)> on_message,
                   std::function<void()> on_end) {
  link.reader = std::thread([in = link.in, on_message = std::move(on_message), on_end = std::move(on_end)] {
    std::string line;
    char chunk[64 * 1024];
    // fgets returns at each newline, so a message is handed over as soon as it is whole.
    while (std::fgets(chunk, sizeof chunk, in) != nullptr) {
      line += chunk;
      if (line.empty() || line.back() != '\n') continue;
      auto message = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      line.clear();
      if (!message.is_object()) {
        std::fprintf(stderr, "ventana: mensaje ilegible de la aplicación\n");
        continue;
      }
      QMetaObject::invokeMethod(qApp, [on_message, message = std::move(message)] { on_message(message); },
                                Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(qApp, on_end, Qt::QueuedConnection);
  });
}

void send(ParentLink& link, const nlohmann::json& message) {
  const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), link.out) == line.size()) std::fflush(link.out);
}

void join(ParentLink& link) {
  if (link.reader.joinable()) link.reader.join();
}

}  // namespace mv::shell
