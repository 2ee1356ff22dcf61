#pragma once
// The client pages' own origin, mv://app/, served by the window process from
// its resources. Panel pages (plain http on loopback) are another origin.
#include <QString>
#include <QUrl>

namespace mv::shell {

inline const QString kAppScheme = QStringLiteral("mv");
inline const QString kAppHost = QStringLiteral("app");
inline const QString kAppUrl = QStringLiteral("mv://app/");

inline bool is_app_url(const QUrl& url) { return url.scheme() == kAppScheme && url.host() == kAppHost; }

}  // namespace mv::shell
