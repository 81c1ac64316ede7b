#pragma once

#include <string>

namespace veltrin {

// Which page of a PDF comparison is shown. The constructor keeps the invariant: `count` is at
// least 1 and `index` lies in 0 … count - 1.
class PageStepper {
  public:
    PageStepper() = default;
    PageStepper(int index, int count);

    int index() const { return index_; }
    int count() const { return count_; }

    // Index + delta, clamped to the pages there are.
    PageStepper stepped(int delta) const;
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ < count_ - 1; }
    // "2 / 7": the page's number from 1 and the count, without digit grouping.
    std::string label() const;

    bool operator==(const PageStepper&) const = default;

  private:
    int index_ = 0;
    int count_ = 1;
};

}  // namespace veltrin
