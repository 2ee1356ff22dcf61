#pragma once
// The Linux app's half of the shell's seam (shell/common/desktop.hpp), on Qt:
// the UI thread is the application object's, the tray is QSystemTrayIcon
// (XEmbed or StatusNotifierItem), and a desktop without a tray is watched
// until one appears.
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "shell/common/desktop.hpp"

namespace mv::shell {

class QtDesktop final : public Desktop {
 public:
  QtDesktop() = default;
  ~QtDesktop() override;

  void post(std::function<void()> f) override;
  std::unique_ptr<UiTimer> timer(bool repeat, std::function<void()> fire) override;
  void after(std::chrono::milliseconds delay, std::function<void()> f) override;
  Status show_tray(std::span<const TrayItem> menu, TrayHandlers handlers) override;
  bool tray_in_use() const override;
  void tray_warning(const std::string& text) override;
  void hide_tray() override;
  void release_tray() override;
  void quit() override;

 private:
  void add_icon();

  std::vector<TrayItem> items_;
  TrayHandlers handlers_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* menu_ = nullptr;
  QTimer* look_ = nullptr;  // while there is no tray to put the icon in
};

}  // namespace mv::shell
