/*
 * Checks the feedback address once, at construction, then turns each draft into a JSON request
 * sent from a background task. Whether the body can't be built, no address is held or the transfer
 * ends, the outcome reaches the caller's callback through `deliver`.
 */
#include "Veltrin/updates/FeedbackPoster.h"

#include "Veltrin/base/BackgroundWork.h"
#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

void deliver(QPointer<QObject> receiver, std::function<void(FeedbackOutcome)> done,
             FeedbackOutcome outcome) {
    BackgroundWork::deliver(
        receiver, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
}

}  // namespace

FeedbackPoster::FeedbackPoster(std::optional<std::string> endpoint, HttpsOptions options)
    : options_(std::move(options)) {
    if (endpoint && FeedbackDraft::acceptsEndpoint(*endpoint))
        endpoint_ = std::move(endpoint);
    // Set after the caller's options are taken over, so these two values win over whatever was
    // passed in.
    options_.followsRedirects = false;
    options_.timeoutSeconds = FeedbackDraft::timeoutSeconds;
}

void FeedbackPoster::post(const FeedbackDraft& draft, QObject* receiver,
                          std::function<void(FeedbackOutcome)> done) const {
    std::string body;
    try {
        body = draft.body();
    } catch (const VeltrinError&) {
        deliver(receiver, std::move(done), FeedbackDraft::outcome(std::nullopt));
        return;
    }
    if (!endpoint_) {
        deliver(receiver, std::move(done), FeedbackDraft::outcome(std::nullopt));
        return;
    }
    const std::vector<std::string> headers{
        "Content-Type: application/json",
        "User-Agent: " + FeedbackDraft::userAgent(draft.diagnostics)};
    // The task holds its own copies, so neither the poster nor the draft has to outlive this call;
    // the `QPointer` turns null if the receiver is destroyed meanwhile.
    BackgroundWork::network().start(
        [transfer = HttpsTransfer(options_), url = *endpoint_, body = std::move(body), headers,
         receiver = QPointer<QObject>(receiver), done = std::move(done)] {
            const auto status = transfer.post(url, body, headers);
            deliver(receiver, done, FeedbackDraft::outcome(status));
        });
}

}  // namespace veltrin
