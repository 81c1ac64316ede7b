#pragma once

#include <QObject>

#include <functional>
#include <vector>

#include "Veltrin/app/Places.h"

namespace veltrin {

// The places every file panel offers, read by one look at a time on the panels' lane
// (BackgroundWork) and shared by every panel that asks while it runs: a drive that stopped
// answering holds one thread of that lane however many panels open meanwhile, and a look still
// waiting on it is never started again. A panel lists what the last look found at once (nothing
// before one has ended) and lists anew when the look under way ends. Main thread only.
class PlacesLook : public QObject {
    Q_OBJECT

  public:
    // Reads the places; may wait on a drive.
    using Source = std::function<std::vector<Places::Place>()>;

    // The program's look, reading `Places::standard`; lives for the run.
    static PlacesLook& shared();

    explicit PlacesLook(Source source);

    // What the last look to end found; empty before any has.
    const std::vector<Places::Place>& found() const { return found_; }
    // Whether a look is under way.
    bool looking() const { return looking_; }
    // Starts a look unless one is under way, which then serves this ask too.
    void look();
    // Looks at `source` from the next look on: where a test points the panels at drives of its
    // own.
    void lookAt(Source source);

  signals:
    // A look ended; `found` holds what it found.
    void ended();

  private:
    Source source_;
    std::vector<Places::Place> found_;
    bool looking_ = false;
};

}  // namespace veltrin
