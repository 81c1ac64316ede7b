#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veltrin {

// A command line (or an environment) as the exec family takes it: a null-terminated array of
// pointers to the words, which this value keeps alive. Not copyable, since the pointers point into
// it.
class ArgumentVector {
  public:
    // `words` in order; the first names the program.
    explicit ArgumentVector(std::vector<std::string> words);
    // `program`'s path followed by `arguments`.
    ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char* const* get() const { return pointers_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

}  // namespace veltrin
