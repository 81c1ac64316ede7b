/*
 * Command-line front end that makes signing keys, shows their public half and packs releases. The
 * command word picks the branch, and packing runs through option parsing, key loading, archive
 * writing, measuring, signing and printing, in that order. Results go to standard output and
 * errors to standard error, so the feed can be redirected to a file. Failures travel as exceptions
 * to the entry point, which turns them into one message and exit status 1.
 */
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ReleaseArchive.h"
#include "ReleaseFeed.h"
#include "SigningKey.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace {

namespace fs = std::filesystem;
using veltrin::FailureKind;
using veltrin::VeltrinError;

constexpr const char* usage =
    "usage: update-archive key <new secret key file>\n"
    "       update-archive public-key <secret key file>\n"
    "       update-archive pack <application folder> <archive.tar.xz|.tar.gz|.tar.zst|.tar>\n"
    "                      --key <secret key file> --build <number> --version <version>\n"
    "                      --url <https address the archive is served at> [--notes <text file>]\n"
    "key makes a signing key: its secret half goes into the new private file and is never\n"
    "printed; the public half, printed, is the build's VELTRIN_UPDATE_PUBLIC_KEY.\n"
    "pack writes the folder's contents as a new archive and prints the update feed\n"
    "(appcast.xml) that announces it, signed: the signature covers the build, the version and\n"
    "the archive's length and SHA-256 digest together.\n";

// Accepts the text only if the whole of it is a number: `12a` stops at the `a`, an empty text has
// no digits, and an overflowing one reports an error. Zero and negative numbers get through here
// and are refused later by the feed's own check.
long long buildNumber(const std::string& text) {
    long long build = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), build);
    if (error != std::errc() || end != text.data() + text.size())
        throw VeltrinError(FailureKind::refusal, "The build must be a whole number of at least 1.");
    return build;
}

// The pack command's "--name value" options.
std::map<std::string, std::string> options(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> found;
    // Steps over name and value together, so a value is taken as it stands even if it begins with
    // dashes. A last name without a value is never read here; the odd count below refuses it.
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        // A repeated option is refused rather than letting the last one win.
        if (!arguments[i].starts_with("--") || found.count(arguments[i]))
            throw VeltrinError(FailureKind::refusal, usage);
        found[arguments[i]] = arguments[i + 1];
    }
    if (arguments.size() % 2 != 0)
        throw VeltrinError(FailureKind::refusal, usage);
    for (const auto* required : {"--key", "--build", "--version", "--url"})
        if (!found.count(required))
            throw VeltrinError(FailureKind::refusal, usage);
    return found;
}

void pack(const fs::path& folder, const fs::path& archive, const std::vector<std::string>& rest) {
    auto given = options(rest);
    veltrin::Release release;
    release.url = given["--url"];
    release.build = buildNumber(given["--build"]);
    release.version = given["--version"];
    // Tested with a count because indexing the map would add an empty entry. Without notes the
    // feed's description stays empty.
    if (given.count("--notes"))
        release.notes = veltrin::requiredContentsOf(given["--notes"]);
    // Loaded before the archive is written, so a bad key file leaves no archive behind.
    const auto key = veltrin::SigningKey::load(given["--key"]);
    // The returned text is dropped: length, digest and signature are still unset at this point.
    veltrin::releaseFeed(release);  // refuses a release the updater could not install, early
    veltrin::writeReleaseArchive(folder, archive);
    // Length and digest are taken from the finished archive and must be set before signing,
    // because the signed statement contains both.
    release.length = fs::file_size(archive);
    release.sha256 = veltrin::fileSHA256Hex(archive);
    release.signature = key.sign(release.statement().text());
    // Printed last, so a refusal in any earlier step leaves standard output empty.
    std::fputs(veltrin::releaseFeed(release).c_str(), stdout);
}

// Each command also needs its argument count. With exactly three arguments, packing receives no
// options at all, and the missing required ones then lead to the same usage text.
int run(const std::vector<std::string>& arguments) {
    const auto command = arguments.empty() ? std::string() : arguments[0];
    if (command == "key" && arguments.size() == 2)
        std::printf("%s\n", veltrin::SigningKey::generate(arguments[1]).publicBase64().c_str());
    else if (command == "public-key" && arguments.size() == 2)
        std::printf("%s\n", veltrin::SigningKey::load(arguments[1]).publicBase64().c_str());
    else if (command == "pack" && arguments.size() >= 3)
        pack(arguments[1], arguments[2], {arguments.begin() + 3, arguments.end()});
    else
        throw VeltrinError(FailureKind::refusal, usage);
    return 0;
}

}  // namespace

// update-archive: the publisher's side of updates (see the usage text).
int main(int argc, char** argv) {
    // The usage text also arrives here as an error, so calling the tool without arguments prints
    // it and exits with 1.
    try {
        return run({argv + 1, argv + argc});
    } catch (const VeltrinError& error) {
        std::fprintf(stderr, "update-archive: %s\n", error.sentence().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "update-archive: %s\n", error.what());
    }
    return 1;
}
