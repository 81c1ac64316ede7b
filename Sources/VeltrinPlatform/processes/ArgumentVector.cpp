/*
 * Builds the null-terminated pointer array that exec takes, from strings it owns.
 */
#include "VeltrinPlatform/processes/ArgumentVector.h"

namespace veltrin {

namespace {

std::vector<std::string> commandLine(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

}  // namespace

ArgumentVector::ArgumentVector(std::vector<std::string> words) : words_(std::move(words)) {
    // Pointers are taken only once words_ has its final contents: growing the vector could move
    // the characters of a short string and leave its pointer dangling.
    for (auto& word : words_)
        pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
}

ArgumentVector::ArgumentVector(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments)
    : ArgumentVector(commandLine(program, arguments)) {}

}  // namespace veltrin
