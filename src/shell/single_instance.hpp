#pragma once
// One app per user session: a second launch tells the first to open its
// default view and ends.
#include <functional>
#include <memory>

#include <QLocalServer>
#include <QString>

namespace mv::shell {

// True when another instance took the hand-over (this process should end).
bool hand_over_to_running_instance(const QString& name);
// Listens for later launches; `on_launch` runs on the UI thread for each.
std::unique_ptr<QLocalServer> listen_for_launches(const QString& name, std::function<void()> on_launch);
QString instance_name();

}  // namespace mv::shell
