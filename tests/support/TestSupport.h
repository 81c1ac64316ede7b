#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrin::testing {

// A private folder (mode 0700) under the system's temporary folder, removed with its contents
// when the owner goes away.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// For as long as it lives, the calling thread reaches files as an unprivileged user (nobody)
// would: a folder closed to others stops it, as it stops the user running Veltrin, root or not.
// Only that thread's file-system identity changes; other threads keep theirs.
class UnprivilegedFiles {
  public:
    UnprivilegedFiles();
    ~UnprivilegedFiles();
    UnprivilegedFiles(const UnprivilegedFiles&) = delete;
    UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;

  private:
    int before_;
};

// The same for every thread of the process, those that ask the file system on the program's
// behalf included; it changes nothing for a test not run as root.
class UnprivilegedProcess {
  public:
    UnprivilegedProcess();
    ~UnprivilegedProcess();
    UnprivilegedProcess(const UnprivilegedProcess&) = delete;
    UnprivilegedProcess& operator=(const UnprivilegedProcess&) = delete;

  private:
    bool changed_;
};

// Sets or unsets one environment variable for as long as it lives, then puts back what was
// there before, so a test leaves the environment as it found it.
class ScopedVariable {
  public:
    ScopedVariable(std::string name, std::optional<std::string> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    // Sets the variable to `value`, or unsets it when `value` is nothing.
    void set(const std::optional<std::string>& value);

  private:
    std::string name_;
    std::optional<std::string> before_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
// The names of the entries directly inside a folder.
std::set<std::string> namesIn(const std::filesystem::path& folder);
// Runs a program found on the PATH with its output discarded; true when it exits 0.
bool runQuietly(std::vector<std::string> arguments);
// The sentence of the VeltrinError that `action` throws; empty when it throws none.
std::string sentenceOf(const std::function<void()>& action);
// A PNG of flat colour bands stored without compression: any worker route makes it smaller.
std::string bandedPNG(int width, int height);
// The scans of a JPEG, counted by their start markers (entropy-coded data never holds one).
int scanCount(const std::string& jpeg);
// `jpeg`, which ends with its last scan, with that scan repeated until the file holds `scans`
// scans: libjpeg decodes such a file, with warnings, passing over the whole picture for each.
std::string withScans(const std::string& jpeg, int scans);
// An executable shell script holding `body` after its "#!/bin/sh" line.
void writeScript(const std::filesystem::path& path, const std::string& body);

}  // namespace veltrin::testing
