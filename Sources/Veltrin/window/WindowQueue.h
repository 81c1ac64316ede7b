#pragma once

#include <QObject>
#include <filesystem>
#include <optional>
#include <vector>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Alternative.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/PreviewSlot.h"
#include "VeltrinCore/queue/QuitProtection.h"
#include "VeltrinCore/wording/AppAlert.h"

namespace veltrin {

// Everything the window, its rows, its menus and the quit path use of the queue engine: the
// published state, which the window redraws from after every `changed`, and the operations,
// each by job identifier. An identifier no longer in the list makes an operation do nothing.
// The application implements it over the engine; tests over a list of their own. Main thread
// only.
class WindowQueue : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    virtual const std::vector<Job>& jobs() const = 0;
    // The status line's smoothed progress, 0 to 1.
    virtual double barShown() const = 0;
    // The status line's time left; by default the list's estimate as it runs now.
    virtual std::optional<double> secondsLeft() const;
    virtual const std::optional<AppAlert>& alert() const = 0;
    virtual void clearAlert() = 0;
    virtual std::optional<UUID> preview() const = 0;
    virtual void setPreview(std::optional<UUID> job) = 0;
    virtual bool showsFeedback() const = 0;
    virtual void setShowsFeedback(bool shows) = 0;
    // The file being shown in the file manager while the desktop has not answered; by default
    // none.
    virtual std::optional<std::filesystem::path> revealing() const;
    // The detail of the last skipped or failed job, for feedback.
    virtual std::optional<std::string> lastErrorSentence() const = 0;

    // Dropped or arrived files: what is no regular file is dropped without a word.
    virtual void add(const std::vector<std::filesystem::path>& files) = 0;
    // Files given by name from outside the window: added as by `add`, but the alert of files not
    // added names each one that names nothing or no regular file ("name: why").
    virtual void addGiven(const std::vector<std::filesystem::path>& files) = 0;
    // Asks for files with the Open panel and adds them; nothing while files may not be added.
    virtual void chooseFiles() = 0;
    virtual bool canSave(const UUID& job) const = 0;
    virtual bool canPreview(const UUID& job) const = 0;
    virtual std::vector<Job> savableRows() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual QuitProtection quitProtection() const = 0;

    // Saves the copy; while it checks the job's original (Job::checkingOriginal) or waits on the
    // copy's folder (Job::savingCopy) the call has not returned, and `stopChecking` ends it
    // with nothing saved.
    virtual bool save(const UUID& job, std::optional<PreviewSlot> slot, bool choosingFolder) = 0;
    virtual void stopChecking(const UUID& job) = 0;
    virtual void saveAll() = 0;
    virtual bool primaryAction(const UUID& job) = 0;
    virtual void removeOrCancel(const UUID& job) = 0;
    virtual void cancel(const UUID& job) = 0;
    virtual void discard(const UUID& job) = 0;
    virtual void clear() = 0;
    virtual void showOriginal(const UUID& job) = 0;
    // The preview sheet of the job has opened: alternatives refused for lack of room queue again.
    virtual void previewOpened(const UUID& job) = 0;
    virtual void choose(const UUID& job, PreviewSlot slot) = 0;
    virtual void requestAlternative(const UUID& job, Alternative alternative) = 0;
    // A fresh copy of the job's chosen copy for a drag, or nothing.
    virtual std::optional<std::filesystem::path> dragCopy(const UUID& job) = 0;
    // Stops every worker and deletes the scratch root; blocks until the workers are gone.
    virtual void shutdown() = 0;

    const Job* job(const UUID& id) const;

  signals:
    // After every change of the published state.
    void changed();
};

}  // namespace veltrin
