#include "Veltrin/updates/FeedbackPoster.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

// Runs `done` on the main thread unless the receiver is gone by then. The application object
// outlives every post: its destructor waits for the thread pool.
void deliver(QPointer<QObject> receiver, std::function<void(FeedbackOutcome)> done,
             FeedbackOutcome outcome) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver, done = std::move(done), outcome = std::move(outcome)] {
            if (receiver)
                done(outcome);
        },
        Qt::QueuedConnection);
}

}  // namespace

FeedbackPoster::FeedbackPoster(std::optional<std::string> endpoint, HttpsOptions options)
    : options_(std::move(options)) {
    if (endpoint && FeedbackDraft::acceptsEndpoint(*endpoint))
        endpoint_ = std::move(endpoint);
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
    QThreadPool::globalInstance()->start(
        [transfer = HttpsTransfer(options_), url = *endpoint_, body = std::move(body), headers,
         receiver = QPointer<QObject>(receiver), done = std::move(done)] {
            const auto status = transfer.post(url, body, headers);
            deliver(receiver, done, FeedbackDraft::outcome(status));
        });
}

}  // namespace veltrin
