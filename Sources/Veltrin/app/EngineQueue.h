/*
 * Fits a QueueModel to the WindowQueue interface, so that code written against the interface can
 * show and drive the engine without knowing its type. State is read through the const methods,
 * work is asked for through the others, and jobs are named by UUID throughout. The object holds no
 * queue state of its own, only a reference to the engine.
 */
#pragma once

#include "Veltrin/window/WindowQueue.h"

namespace veltrin {

// Declaring the name is enough for a reference, which keeps the engine's header out of every file
// that includes this one.
class QueueModel;

// The window's view of the queue engine: every read and operation passes straight to the
// engine, and any change the engine publishes becomes `changed`. The engine must outlive it.
// Main thread only.
class EngineQueue : public WindowQueue {
  public:
    // `parent` may own this object in the usual Qt way; the engine is only borrowed.
    explicit EngineQueue(QueueModel& engine, QObject* parent = nullptr);

    const std::vector<Job>& jobs() const override;
    double barShown() const override;
    std::optional<double> secondsLeft() const override;
    const std::optional<AppAlert>& alert() const override;
    void clearAlert() override;
    std::optional<UUID> preview() const override;
    void setPreview(std::optional<UUID> job) override;
    bool showsFeedback() const override;
    void setShowsFeedback(bool shows) override;
    std::optional<std::filesystem::path> revealing() const override;
    std::optional<std::string> lastErrorSentence() const override;
    void add(const std::vector<std::filesystem::path>& files) override;
    void addGiven(const std::vector<std::filesystem::path>& files) override;
    void chooseFiles() override;
    bool canSave(const UUID& job) const override;
    bool canPreview(const UUID& job) const override;
    std::vector<Job> savableRows() const override;
    bool canCheckForUpdates() const override;
    QuitProtection quitProtection() const override;
    bool save(const UUID& job, std::optional<PreviewSlot> slot, bool choosingFolder) override;
    void stopChecking(const UUID& job) override;
    void saveAll() override;
    bool primaryAction(const UUID& job) override;
    void removeOrCancel(const UUID& job) override;
    void cancel(const UUID& job) override;
    void discard(const UUID& job) override;
    void clear() override;
    void showOriginal(const UUID& job) override;
    void previewOpened(const UUID& job) override;
    void choose(const UUID& job, PreviewSlot slot) override;
    void requestAlternative(const UUID& job, Alternative alternative) override;
    std::optional<std::filesystem::path> dragCopy(const UUID& job) override;
    void shutdown() override;

  private:
    // Cannot be pointed at another engine later. Constness does not pass through a reference, so
    // the compiler would let a const method here change the engine.
    QueueModel& engine_;
};

}  // namespace veltrin
