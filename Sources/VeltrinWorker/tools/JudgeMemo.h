#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace veltrin {

// The reports a job's judges have already given. A judge's report depends on nothing but its
// own build and the bytes of its two images (not on its thread count), so a pair it has judged
// need not be judged again: that happens where a crop is the whole frame and the full-frame
// score compares the very pixels the crop's judge did, and where a copy judged as a rung is
// judged again as the final candidate. Keys are made by judgeKey (JudgeRuns). Safe from several
// threads.
class JudgeMemo {
  public:
    std::optional<std::string> recall(const std::string& key) const;
    void remember(const std::string& key, std::string report);

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> reports_;  // guarded by lock_
};

}  // namespace veltrin
