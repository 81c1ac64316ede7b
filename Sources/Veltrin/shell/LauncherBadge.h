#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "VeltrinCore/domain/Job.h"

class QWidget;

namespace veltrin {

// The launcher's count of files still waiting or compressing, sent on every change of the list
// as the desktop's launcher-entry signal, and one attention request on the window when the
// last of them finishes while the application is not active. The count and the moment come
// from the core's decision. Main thread only.
class LauncherBadge {
  public:
    // The desktop file the launcher knows the application by.
    static constexpr const char* desktopFile = "veltrin.desktop";

    // `window` is what the attention request marks.
    explicit LauncherBadge(QWidget* window);

    void update(const std::vector<Job>& jobs);

    // Replaceable for tests: sends the count (0 hides it) and asks for attention.
    std::function<void(long long count, bool visible)> send;
    std::function<void()> requestAttention;
    // Whether the application is active; the default asks Qt.
    std::function<bool()> isActive;

  private:
    static void sendOverDBus(long long count, bool visible);

    QPointer<QWidget> window_;
    bool wasWorking_ = false;
};

}  // namespace veltrin
