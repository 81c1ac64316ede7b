#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Veltrin/window/WindowQueue.h"

namespace veltrin::test {

// A queue that keeps its list in memory, answers as the engine's rules say for the states the
// window tests use, and records every operation the window calls, as "save <name>" and the
// like (the name is the source's file name).
class FakeQueue : public WindowQueue {
  public:
    std::vector<Job> list;
    std::vector<std::string> calls;
    std::optional<AppAlert> shownAlert;
    std::optional<UUID> previewed;
    bool feedback = false;
    double shown = 0;
    std::optional<std::filesystem::path> dragged;
    std::optional<std::filesystem::path> revealingFile;
    bool isShutDown = false;

    // A job in `state`; a ready or unchanged one has a copy "result.png" of 600 of 1,000 bytes.
    Job& put(const std::string& source, JobState state);
    // As the engine after its looks at the originals: each job holding copies whose run read
    // its original stands as a look finds it now (read when only its content can tell; one
    // found changed fails), then observers hear of it.
    void publish();

    const std::vector<Job>& jobs() const override { return list; }
    double barShown() const override { return shown; }
    const std::optional<AppAlert>& alert() const override { return shownAlert; }
    void clearAlert() override;
    std::optional<UUID> preview() const override { return previewed; }
    void setPreview(std::optional<UUID> job) override;
    bool showsFeedback() const override { return feedback; }
    void setShowsFeedback(bool shows) override;
    std::optional<std::filesystem::path> revealing() const override { return revealingFile; }
    std::optional<std::string> lastErrorSentence() const override { return std::nullopt; }
    void add(const std::vector<std::filesystem::path>& files) override;
    // Records "not taken <line>" for each line, then adds the files.
    void addGiven(const std::vector<std::filesystem::path>& files) override;
    // Records "choose files", then runs `choosing`, the test's Open panel, when it has one.
    std::function<void()> choosing;
    void chooseFiles() override;
    bool canSave(const UUID& job) const override;
    // A copy to save is one to preview, whether or not its original is there to save it.
    bool canPreview(const UUID& id) const override {
        const auto* found = job(id);
        return found && found->holdsCopyToSave();
    }
    std::vector<Job> savableRows() const override;
    bool canCheckForUpdates() const override;
    QuitProtection quitProtection() const override;
    // Saves a copy that can be saved; a job whose original was read and is no longer that file
    // loses its copies and fails instead, as the engine's does.
    bool save(const UUID& job, std::optional<PreviewSlot> slot, bool choosingFolder) override;
    void stopChecking(const UUID& job) override { record("stop checking", job); }
    void saveAll() override;
    bool primaryAction(const UUID& job) override;
    void removeOrCancel(const UUID& job) override;
    void cancel(const UUID& job) override;
    void discard(const UUID& job) override;
    void clear() override;
    void showOriginal(const UUID& job) override { record("show original", job); }
    void previewOpened(const UUID& job) override { record("preview opened", job); }
    void choose(const UUID& job, PreviewSlot slot) override;
    void requestAlternative(const UUID& job, Alternative) override { record("alternative", job); }
    std::optional<std::filesystem::path> dragCopy(const UUID& job) override;
    void shutdown() override;

  private:
    Job* find(const UUID& id);
    static void loseCopies(Job& job);
    void record(const std::string& what, const UUID& id);
};

}  // namespace veltrin::test
