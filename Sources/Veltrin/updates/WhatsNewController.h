#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Veltrin/updates/LaunchRecord.h"
#include "VeltrinCore/updates/WhatsNew.h"

namespace veltrin {

// Decides once per launch whether the release notes of the builds the user has not seen are
// shown in the sheet, offered by the footer's pill, or not at all, and publishes what the
// window shows. The window calls `settle` one second after it appears; the application tells
// it of files opened from outside. Emits `changed` after every change. Main thread only.
class WhatsNewController : public QObject {
    Q_OBJECT

  public:
    // `history` is asked once, at the first settle (it records the running build).
    WhatsNewController(std::string version, long long currentBuild, std::vector<ReleaseNote> notes,
                       std::function<LaunchHistory()> history, QObject* parent = nullptr);

    // The controller of this build: its version and build, the notes of "WhatsNew.json" in
    // `resources`, and the launch history kept in `settings` (which must outlive it). Make it
    // before the updater starts: whether the application ran before is read here.
    static std::unique_ptr<WhatsNewController> forApplication(
        const std::filesystem::path& resources, QSettings& settings, QObject* parent = nullptr);

    // The notes of a "WhatsNew.json" file; none when it is missing, unreadable or invalid.
    static std::vector<ReleaseNote> readNotes(const std::filesystem::path& file);

    bool isPresented() const { return isPresented_; }
    bool showsPill() const { return showsPill_; }
    const std::vector<WhatsNewVersion>& versions() const { return versions_; }
    const std::string& version() const { return version_; }

    void settle(bool queueIsEmpty);
    void filesArrived();
    void openFromMenu();
    void openFromPill();
    // The sheet's Continue button.
    void sheetDone();
    // The sheet went away some other way.
    void sheetDismissed();

  signals:
    void changed();

  private:
    void present(bool automatically);

    std::string version_;
    long long currentBuild_;
    std::vector<ReleaseNote> notes_;
    std::function<LaunchHistory()> history_;
    std::optional<WhatsNew> launch_;
    std::vector<WhatsNewVersion> versions_;
    bool isPresented_ = false;
    bool showsPill_ = false;
    bool filesArrivedBeforeSettling_ = false;
    bool presentedAutomatically_ = false;
};

}  // namespace veltrin
