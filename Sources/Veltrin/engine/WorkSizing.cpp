/*
 * Measures a file by running the helper with its path and parsing what it prints; HelperRuns gets
 * the helper, its limits, the runner and the clock once, in the constructor, and size() only adds
 * the parsing.
 */
#include "Veltrin/engine/WorkSizing.h"

namespace veltrin {

WorkSizing::WorkSizing(std::filesystem::path helper, ProcessRunner& runner, const Clock& clock,
                       QObject* parent)
    : QObject(parent), runs_(std::move(helper), running, deadline, runner, clock) {}

std::filesystem::path WorkSizing::helperBesideApplication() {
    return HelperRuns::besideApplication("VeltrinSizing");
}

void WorkSizing::size(const std::filesystem::path& file, QObject* receiver,
                      std::function<void(std::optional<WorkEstimate::Size>)> done) {
    runs_.run({file.string()}, receiver,
              [done = std::move(done)](std::optional<QByteArray> output) {
                  // No output skips the parser, but `done` is still called, with nothing.
                  if (!output)
                      return done(std::nullopt);
                  done(WorkEstimate::parsedLine(output->toStdString()));
              });
}

}  // namespace veltrin
