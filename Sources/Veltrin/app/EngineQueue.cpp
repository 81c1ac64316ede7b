/*
 * Carries the window's calls to the engine and the engine's signals back. Reads, questions and
 * commands take one path down, each a single call on `engine_` with the arguments unchanged, so
 * the rules about which job may be saved or previewed stay in the engine. The way back is set up
 * once, in the constructor, where engine signals are joined to `changed`. Nothing is cached here,
 * so a read made in answer to `changed` gets the engine's current state.
 */
#include "Veltrin/app/EngineQueue.h"

#include "Veltrin/engine/QueueModel.h"

namespace veltrin {

EngineQueue::EngineQueue(QueueModel& engine, QObject* parent)
    : WindowQueue(parent), engine_(engine) {
    // The braced list compiles only while these signals share one signature, because `auto` needs
    // a single type for them. Each is connected signal to signal, so six different engine changes
    // end in the same `changed`, and a listener has to read again whatever it shows. Nothing is
    // emitted here: a window must read its first state by itself.
    for (auto signal : {&QueueModel::jobsChanged, &QueueModel::barChanged,
                        &QueueModel::alertChanged, &QueueModel::previewChanged,
                        &QueueModel::showsFeedbackChanged, &QueueModel::revealingChanged})
        connect(&engine, signal, this, &WindowQueue::changed);
}

// Hands out a reference to the list, not a copy, so a later operation can change or move the jobs
// behind it. Keep a job's id across operations, not a pointer to its row.
const std::vector<Job>& EngineQueue::jobs() const {
    return engine_.jobs();
}

double EngineQueue::barShown() const {
    return engine_.bar().shown;
}

std::optional<double> EngineQueue::secondsLeft() const {
    return engine_.timeLeft().seconds;
}

const std::optional<AppAlert>& EngineQueue::alert() const {
    return engine_.alert();
}

// Removing the alert is setting an empty one. A reference got from `alert()` sees the change, so
// copy its words first if they are still needed.
void EngineQueue::clearAlert() {
    engine_.setAlert(std::nullopt);
}

std::optional<UUID> EngineQueue::preview() const {
    return engine_.preview();
}

void EngineQueue::setPreview(std::optional<UUID> job) {
    engine_.setPreview(job);
}

std::optional<std::filesystem::path> EngineQueue::revealing() const {
    return engine_.revealing();
}

bool EngineQueue::showsFeedback() const {
    return engine_.showsFeedback();
}

void EngineQueue::setShowsFeedback(bool shows) {
    engine_.setShowsFeedback(shows);
}

std::optional<std::string> EngineQueue::lastErrorSentence() const {
    return engine_.lastErrorSentence();
}

void EngineQueue::add(const std::vector<std::filesystem::path>& files) {
    engine_.add(files);
}

void EngineQueue::addGiven(const std::vector<std::filesystem::path>& files) {
    engine_.addGiven(files);
}

void EngineQueue::chooseFiles() {
    engine_.chooseFiles();
}

bool EngineQueue::canSave(const UUID& job) const {
    return engine_.canSave(job);
}

bool EngineQueue::canPreview(const UUID& job) const {
    return engine_.canPreview(job);
}

// Returned by value, unlike `jobs()`: the caller can walk these rows while saving changes the
// engine's own list.
std::vector<Job> EngineQueue::savableRows() const {
    return engine_.savableRows();
}

bool EngineQueue::canCheckForUpdates() const {
    return engine_.canCheckForUpdates();
}

QuitProtection EngineQueue::quitProtection() const {
    return engine_.quitProtection();
}

// False alone does not tell of a failure: the headless run counts one only when `alert()` is set
// as well, and takes the reason from there.
bool EngineQueue::save(const UUID& job, std::optional<PreviewSlot> slot, bool choosingFolder) {
    return engine_.save(job, slot, choosingFolder);
}

void EngineQueue::stopChecking(const UUID& job) {
    engine_.stopChecking(job);
}

void EngineQueue::saveAll() {
    engine_.saveAll();
}

bool EngineQueue::primaryAction(const UUID& job) {
    return engine_.primaryAction(job);
}

void EngineQueue::removeOrCancel(const UUID& job) {
    engine_.removeOrCancel(job);
}

void EngineQueue::cancel(const UUID& job) {
    engine_.cancel(job);
}

void EngineQueue::discard(const UUID& job) {
    engine_.discard(job);
}

void EngineQueue::clear() {
    engine_.clear();
}

void EngineQueue::showOriginal(const UUID& job) {
    engine_.showOriginal(job);
}

void EngineQueue::previewOpened(const UUID& job) {
    engine_.previewOpened(job);
}

void EngineQueue::choose(const UUID& job, PreviewSlot slot) {
    engine_.choose(job, slot);
}

void EngineQueue::requestAlternative(const UUID& job, Alternative alternative) {
    engine_.requestAlternative(job, alternative);
}

std::optional<std::filesystem::path> EngineQueue::dragCopy(const UUID& job) {
    return engine_.dragCopy(job);
}

// This class declares no destructor that would do this, so whoever owns the queue has to call it
// while the engine still exists.
void EngineQueue::shutdown() {
    engine_.shutdown();
}

}  // namespace veltrin
