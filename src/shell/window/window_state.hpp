#pragma once
// Remembered size, position and maximized state of the main window, in
// ".window-state.json" beside the configuration file.
#include <filesystem>

#include <QWidget>

namespace mv::shell {

void restore_window_state(QWidget& window, const std::filesystem::path& file);
void save_window_state(const QWidget& window, const std::filesystem::path& file);

}  // namespace mv::shell
