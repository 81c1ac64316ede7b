#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "Veltrin/updates/HttpsTransfer.h"
#include "VeltrinCore/updates/FeedbackDraft.h"

namespace veltrin {

// Posts feedback drafts to the build's feedback address over verified HTTPS, never following
// a redirect. A poster without an address (the default build) posts nothing: the sheet then
// offers the mail app at once.
class FeedbackPoster {
  public:
    // `endpoint` is used only when it is an HTTPS address of the feedback path.
    FeedbackPoster(std::optional<std::string> endpoint, HttpsOptions options);

    bool hasEndpoint() const { return endpoint_.has_value(); }

    // Posts the draft as it is now, off the main thread, and calls `done` with the outcome on
    // the main thread, only while `receiver` still exists: a post outliving its sheet is
    // finished and its outcome dropped. Main thread only.
    void post(const FeedbackDraft& draft, QObject* receiver,
              std::function<void(FeedbackOutcome)> done) const;

  private:
    std::optional<std::string> endpoint_;
    HttpsOptions options_;
};

}  // namespace veltrin
