// Prints Qt's own qwebchannel.js, which the Linux window puts before the
// bridge's relay (a resource of the Qt WebChannel library, not a file anywhere),
// for the page tests of the bridge over a fake of Qt's transport
// (page_bridge.test.mjs).
#include <cstdio>

#include <QFile>
#include <QWebChannel>

int main() {
  // A channel ties the program to the library whose resource it reads.
  QWebChannel channel;
  QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!lib.open(QIODevice::ReadOnly)) {
    std::fputs("no se encontró qwebchannel.js entre los recursos de Qt\n", stderr);
    return 1;
  }
  const QByteArray text = lib.readAll();
  return std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout) ==
                 static_cast<std::size_t>(text.size())
             ? 0
             : 1;
}
