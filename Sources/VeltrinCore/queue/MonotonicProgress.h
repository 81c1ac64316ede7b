#pragma once

namespace veltrin {

// The status line's progress bar, which never moves backwards while work is pending: when the
// real fraction falls (files were added), the bar holds its place and maps the remaining real
// progress onto its remaining distance to 1. A plain value; the queue engine keeps one.
struct MonotonicProgress {
    double shown = 0;        // the value displayed
    double lastReal = 0;     // the real fraction last seen
    double anchorReal = 0;   // the real fraction when it last fell
    double anchorShown = 0;  // the value displayed then

    // `real` is the list's done share; `settled` is true when nothing is queued or running,
    // which returns every field to 0. A real value that is not finite repeats the last one.
    void update(double real, bool settled);

    bool operator==(const MonotonicProgress&) const = default;
};

}  // namespace veltrin
