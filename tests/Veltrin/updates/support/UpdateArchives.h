#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veltrin::test {

// One entry of a test archive: a file (with its bytes and mode), a folder or a symbolic link.
struct ArchiveEntry {
    enum class Kind { file, folder, link };
    std::string name;
    std::string contents;  // a link's target for links
    Kind kind = Kind::file;
    int mode = 0644;
};

// A gzip-compressed tar archive holding the entries as written, hostile names included.
std::string tarGz(const std::vector<ArchiveEntry>& entries);

// The entries of a good release: the program, a helper folder and a resource.
std::vector<ArchiveEntry> releaseEntries(const std::string& version);

// A self-contained install of version 1.0: `<base>/1.0/Veltrin` and `current` pointing at it.
void makeInstall(const std::filesystem::path& base);

// The update feed text announcing `archive` (its length and digest taken from its bytes) as
// `build` and `version`, with `signature`.
std::string appcast(const std::string& url, const std::string& archive,
                    const std::string& signature, long long build = 42,
                    const std::string& version = "2.1");
// The statement a release's signature covers, for `archive` as `build` and `version`.
std::string releaseStatement(const std::string& archive, long long build = 42,
                             const std::string& version = "2.1");

// An Ed25519 key pair made for one test.
class SigningKey {
  public:
    SigningKey();
    std::string publicBase64() const;
    std::string signBase64(const std::string& bytes) const;
    // The signature of the release statement of `archive` as `build` and `version`.
    std::string signRelease(const std::string& archive, long long build = 42,
                            const std::string& version = "2.1") const {
        return signBase64(releaseStatement(archive, build, version));
    }

  private:
    unsigned char public_[32];
    unsigned char secret_[64];
};

}  // namespace veltrin::test
