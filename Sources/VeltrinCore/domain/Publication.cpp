/*
 * Saves a finished copy into a folder under a name that is still free, without replacing a file
 * already there. save first copies the artifact to a hidden staging file in that folder, then
 * publish tries the names copyName builds, one by one, and claim takes a name by rename, hard link
 * or exclusive copy. A file system that lacks one method moves the work on to the next. Failures
 * leave as a VeltrinError carrying a sentence for the user, and save asks for the staging file to
 * be removed on success and failure alike.
 */
#include "VeltrinCore/domain/Publication.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <cerrno>
#include <memory>

#include "VeltrinCore/base/ErrorCauses.h"
#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin::Publication {

namespace {

namespace fs = std::filesystem;

// Bytes a piece of a name takes: the larger of its UTF-8 form in canonical decomposition
// (how a decomposing file system stores it) and its bytes as written (what Linux file
// systems count), so the name fits either way.
std::size_t nameBytes(std::string_view text) {
    // When ICU fails, the length as written is the measure. For a precomposed "é" that is 2 bytes,
    // while its decomposed form, an "e" and a combining accent, takes 3, so the result is 3.
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text.size();
    auto decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                         text.data(), static_cast<int32_t>(text.size()))),
                                     status);
    if (U_FAILURE(status))
        return text.size();
    std::string utf8;
    decomposed.toUTF8String(utf8);
    return std::max(utf8.size(), text.size());
}

// The longest start of `stem`, in whole grapheme clusters, that takes at most `budget` bytes.
std::string_view fittingStart(std::string_view stem, std::size_t budget) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, stem.data(), static_cast<int64_t>(stem.size()), &status),
        &utext_close);
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // ICU calls do nothing once the status holds a failure, so one check covers both calls above.
    // The empty answer makes copyName fall back to "copy".
    if (U_FAILURE(status))
        return {};
    clusters->setText(text.get(), status);
    if (U_FAILURE(status))
        return {};
    // Boundaries over a UTF-8 text are byte offsets into it.
    std::size_t kept = 0;
    std::size_t total = 0;
    for (auto end = clusters->next(); end != icu::BreakIterator::DONE; end = clusters->next()) {
        const auto boundary = static_cast<std::size_t>(end);
        // Each cluster is measured alone and added up. With a budget of 3, "éa" counts 3 for "é"
        // and 4 with the "a", so only "é" is kept.
        total += nameBytes(stem.substr(kept, boundary - kept));
        if (total > budget)
            break;
        kept = boundary;
    }
    return stem.substr(0, kept);
}

enum class Method { exclusiveRename, hardLink, exclusiveCopy };
enum class Claim { published, nameTaken, useHardLink, useCopy };

bool isUnsupported(int failure) {
    return failure == ENOTSUP || failure == EOPNOTSUPP;
}

// Turns an errno into the next step: 0 and EEXIST are settled first, `switches` then passes the
// work to `next`, and any other failure throws, which ends the save instead of trying more names.
Claim answer(int failure, bool switches, Claim next) {
    if (failure == 0)
        return Claim::published;
    if (failure == EEXIST)
        return Claim::nameTaken;
    if (switches)
        return next;
    throw VeltrinError(FailureKind::refusal, saveSentence(failure));
}

Claim claim(Method method, const fs::path& staging, const fs::path& artifact,
            const fs::path& destination, FileSystem& fileSystem) {
    switch (method) {
        case Method::exclusiveRename: {
            // Linux answers EINVAL where a file system cannot promise not to replace.
            int failure = fileSystem.renameNoReplace(staging, destination);
            return answer(failure, isUnsupported(failure) || failure == EINVAL, Claim::useHardLink);
        }
        case Method::hardLink: {
            int failure = fileSystem.hardLink(staging, destination);
            // The hard link gives the same file a second name, so the staging name has to be
            // removed to leave just the final one.
            if (failure == 0)
                fileSystem.unlink(staging);
            // Linux gives EPERM where a file system has no hard links, so here it means trying a
            // copy rather than a refusal. EMLINK means the file has reached its limit of links.
            return answer(failure, isUnsupported(failure) || failure == EPERM || failure == EMLINK,
                          Claim::useCopy);
        }
        case Method::exclusiveCopy:
            break;
    }
    // The last method has nothing to fall back on, so `switches` is false and the `next` argument
    // is never used. It reads the artifact again rather than the staging file.
    return answer(fileSystem.copyExclusive(artifact, destination, copiedFileMode), false,
                  Claim::published);
}

fs::path publish(const fs::path& staging, const fs::path& artifact, std::string_view sourceName,
                 const fs::path& folder, Naming naming, FileSystem& fileSystem) {
    const auto artifactName = artifact.filename().string();
    // The extension comes from the artifact, since the copy may be in another format than the
    // source.
    const auto extension = PathNames::extension(artifactName);
    // Kept outside the loop, so a method found unsupported is not tried again for later names.
    auto method = Method::exclusiveRename;
    for (int attempt = 0; attempt < namesTried; ++attempt) {
        const auto destination = folder / copyName(sourceName, extension, attempt, naming);
        // Tries one name until it is published or found taken. A change of method repeats the same
        // name, and this happens at most twice, because exclusiveCopy asks for no further change.
        while (true) {
            auto outcome = claim(method, staging, artifact, destination, fileSystem);
            if (outcome == Claim::published)
                return destination;
            if (outcome == Claim::nameTaken)
                break;
            method = outcome == Claim::useHardLink ? Method::hardLink : Method::exclusiveCopy;
        }
    }
    throw VeltrinError(FailureKind::refusal, Refusals::saveNamesTaken);
}

}  // namespace

std::string copyName(std::string_view sourceName, std::string_view artifactExtension, int attempt,
                     Naming naming) {
    const auto stem = PathNames::stem(sourceName);
    // For the stem "photo" and the extension "webp", attempt 0 beside the original gives
    // "photo-veltrin.webp" and attempt 2 gives "photo-veltrin-2.webp"; with the other naming,
    // attempt 0 gives "photo.webp".
    std::string tail = naming == Naming::besideOriginal ? "-veltrin" : "";
    if (attempt > 0)
        tail += '-' + std::to_string(attempt);
    if (!artifactExtension.empty())
        tail += '.' + std::string(artifactExtension);
    const auto whole = std::string(stem) + tail;
    if (nameBytes(whole) <= nameByteLimit)
        return whole;
    const auto tailBytes = nameBytes(tail);
    // Only the stem is shortened, so the attempt number and extension survive. The tail
    // "-veltrin.webp" takes 13 bytes and leaves the limit less 13 for the stem. The test keeps the
    // unsigned subtraction from wrapping around.
    const auto budget = tailBytes < nameByteLimit ? nameByteLimit - tailBytes : 0;
    const auto kept = fittingStart(stem, budget);
    return (kept.empty() ? std::string("copy") : std::string(kept)) + tail;
}

fs::path save(const fs::path& artifact, std::string_view sourceName, const fs::path& folder,
              Naming naming, FileSystem& fileSystem, const UUID& stagingId) {
    // Staging in the destination folder keeps the rename within one file system, and the id keeps
    // the names of separate saves apart.
    const auto staging = folder / (".veltrin-" + stagingId.string() + ".tmp");
    try {
        if (int failure = fileSystem.copyExclusive(artifact, staging, copiedFileMode))
            throw VeltrinError(FailureKind::refusal, saveSentence(failure));
        auto saved = publish(staging, artifact, sourceName, folder, naming, fileSystem);
        // After a rename this name is already gone; after an exclusive copy the staging file still
        // lies there.
        fileSystem.unlink(staging);
        return saved;
    } catch (const VeltrinError&) {
        // An error of this kind already carries its sentence, so it passes on unchanged; other
        // exceptions are translated below.
        fileSystem.unlink(staging);
        throw;
    } catch (...) {
        fileSystem.unlink(staging);
        throw VeltrinError(FailureKind::refusal, saveSentence(std::current_exception()));
    }
}

std::string saveSentence(std::exception_ptr error) {
    // Lack of space found anywhere in the searched chain wins over an earlier cause with another
    // errno.
    if (DiskSpace::isOutOfSpace(error))
        return Refusals::saveDiskFull;
    for (auto cause : errorCauses(error)) {
        if (cause)
            return saveSentence(*cause);
    }
    return Refusals::saveFailed;
}

std::string saveSentence(int errnoValue) {
    if (DiskSpace::isOutOfSpace(errnoValue))
        return Refusals::saveDiskFull;
    if (errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS)
        return Refusals::saveNotAllowed;
    return Refusals::saveFailed;
}

}  // namespace veltrin::Publication
