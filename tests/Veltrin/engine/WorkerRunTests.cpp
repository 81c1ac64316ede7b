/*
 * Tests a whole worker run, from checking the source to accepting or refusing what the worker left
 * in the scratch folder. One test runs the real worker; most others write a small shell script
 * that leaves a chosen result file and artifact, may do something more, and exits with a chosen
 * status. The outcome is read either as a result or as the sentence of the error thrown. Tests
 * that run several workers in the same scratch folder mostly empty it in between, so that
 * leftovers don't decide the next case.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Veltrin/engine/WorkerRun.h"
#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

class WorkerRunTest : public ::testing::Test {
  protected:
    // The source is 10,000 bytes long, the figure the ready results below must give as the
    // original's size to be accepted.
    WorkerRunTest() { testing::writeFile(source, std::string(10'000, 's')); }

    // A worker that writes `result` as "result.json" and, when given, `artifact` bytes under
    // the name `artifactName`, then exits with `status`.
    fs::path fakeWorker(const std::string& result, int status = 0,
                        const std::string& artifactName = "", std::int64_t artifactBytes = 0,
                        const std::string& more = "") {
        // The result goes through a file and is copied by the script, so its quotes need no shell
        // escaping.
        testing::writeFile(folder / "result-bytes", result);
        // The worker's second argument is the path of the result file; its folder is where the
        // artifact goes.
        std::string body =
            "dir=$(dirname \"$2\")\ncp '" + (folder / "result-bytes").string() + "' \"$2\"\n";
        if (!artifactName.empty())
            body += "head -c " + std::to_string(artifactBytes) + " /dev/zero > \"$dir/" +
                    artifactName + "\"\n";
        // `more` runs after the result and artifact are in place, so it can alter the source or
        // end the script once the copy exists.
        body += more + "exit " + std::to_string(status) + "\n";
        const auto worker = folder / "fake-worker";
        testing::writeScript(worker, body);
        return worker;
    }

    // A ready result, saying it was made from content of the SHA-256 `digest` when given.
    static std::string ready(const std::string& artifact, std::int64_t original,
                             std::int64_t result,
                             const std::optional<std::string>& digest = std::nullopt) {
        // ready("result.png", 10'000, 4'000) gives originalBytes 10000 and resultBytes 4000 and
        // leaves sourceDigest out altogether. The numbers are claims and needn't match the files,
        // which is what several tests rely on.
        return R"({"version":1,"outcome":"ready","message":"ok","originalBytes":)" +
               std::to_string(original) + R"(,"resultBytes":)" + std::to_string(result) +
               R"(,"artifact":")" + artifact + "\"" +
               (digest ? R"(,"sourceDigest":")" + *digest + "\"" : "") + "}";
    }

    // Builds a new WorkerRun for each call but uses the fixture's one process object, so a
    // cancel() made earlier in a test applies to the run.
    WorkerRun::Finished finish(const fs::path& worker,
                               std::optional<ImageFormat> target = std::nullopt) {
        return WorkerRun{
            source, scratch, process, target, std::nullopt, worker, WorkLimits::standard(), 2}
            .run();
    }
    WorkerResult run(const fs::path& worker, std::optional<ImageFormat> target = std::nullopt) {
        return finish(worker, target).result;
    }
    // For runs expected to throw: gives the sentence of the error in place of a result.
    std::string sentence(const fs::path& worker, std::optional<ImageFormat> target = std::nullopt) {
        return testing::sentenceOf([&] { run(worker, target); });
    }

    testing::TemporaryFolder folder;
    const fs::path source = folder / "photo.png";
    // Not created here, so a test can tell from its absence that a run was refused before any
    // scratch work.
    const fs::path scratch = folder / "root" / "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    WorkerProcess process;
};

TEST_F(WorkerRunTest, TheRealWorkerMakesACheckedCopy) {
    // Replaces the fixture's filler bytes, which are no picture, with an image the real worker can
    // read.
    testing::writeFile(source, testing::bandedPNG(96, 64));
    const auto finished = finish(fs::path(VELTRIN_TEST_ROOT) / "Helpers" / "VeltrinWorker");
    const auto& result = finished.result;
    // The worker says which content it read, the one the copy is of.
    EXPECT_EQ(result.sourceDigest, fileSHA256Hex(source));
    EXPECT_EQ(finished.digest, result.sourceDigest);
    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(result.originalBytes, static_cast<std::int64_t>(fs::file_size(source)));
    // The reported size must be that of the artifact really on disk.
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(scratch / *result.artifact)),
              result.resultBytes);
    // The scratch folder is open to its owner alone.
    EXPECT_EQ(fs::status(scratch).permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(scratch / "request.json"));
    EXPECT_TRUE(fs::exists(scratch / "worker.log"));
}

TEST_F(WorkerRunTest, AResultFileThatIsTooLargeOrAFailedExitIsAnUnexpectedStop) {
    // Puts spaces before the closing brace, so the JSON stays valid at exactly `size` bytes.
    // `size` must not be less than the length of the JSON, or the subtraction wraps round.
    const auto padded = [](std::string json, std::size_t size) {
        json.insert(json.size() - 1, std::string(size - json.size(), ' '));
        return json;
    };
    const std::string skipped = R"({"version":1,"outcome":"skipped","message":"No.",)"
                                R"("originalBytes":0,"resultBytes":0})";
    // The same answer is refused at 16,384 bytes and read at 16,383, so a result file must stay
    // below 16 KiB.
    EXPECT_EQ(sentence(fakeWorker(padded(skipped, 16'384))), WorkerProcess::unexpectedStopSentence);
    EXPECT_EQ(run(fakeWorker(padded(skipped, 16'383))).message, "No.");
    // A failed exit status counts even though the result file is well formed.
    EXPECT_EQ(sentence(fakeWorker(skipped, 1)), WorkerProcess::unexpectedStopSentence);
    // A clean exit with an unknown version is reported as an invalid response, not as an
    // unexpected stop.
    EXPECT_EQ(sentence(fakeWorker(R"({"version":2,"outcome":"skipped","message":"",)"
                                  R"("originalBytes":0,"resultBytes":0})")),
              WorkerRun::invalidResponse);
}

// However a memory stop is noticed, the user reads one sentence: a worker group ended by the
// worker's own watcher (which leaves its mark first) says what the application's check says.
TEST_F(WorkerRunTest, AStopByTheWorkersOwnMemoryWatcherGivesTheMemorySentence) {
    const std::string skipped = R"({"version":1,"outcome":"skipped","message":"No.",)"
                                R"("originalBytes":0,"resultBytes":0})";
    // Uses the $dir variable that the script made by fakeWorker sets in its first line.
    const auto marked = std::string("touch \"$dir/") + ScratchLayout::memoryStopName + "\"\n";
    // The script kills itself with $$, so its final exit line is never reached and the mark is
    // what tells the two stops apart.
    EXPECT_EQ(sentence(fakeWorker(skipped, 0, "", 0, marked + "kill -KILL $$\n")),
              Refusals::memoryLimit);
    // Clears the mark of the first stop, which could otherwise turn the second one into a memory
    // stop too.
    fs::remove_all(scratch);
    EXPECT_EQ(sentence(fakeWorker(skipped, 0, "", 0, "kill -KILL $$\n")),
              WorkerProcess::unexpectedStopSentence)
        << "a worker killed from outside is no memory stop";
}

TEST_F(WorkerRunTest, AReadyResultIsTrustedOnlyAfterItsChecks) {
    // `result` is what the worker claims, while `artifact` and `bytes` are what it really writes;
    // an empty artifact name writes no file. The first case is sound, and most of the others break
    // one point of it, such as 4,001 bytes written for 4,000 claimed. The last two show that a
    // copy as large as its original is refused for WebP but accepted for JPEG.
    struct Case {
        const char* name;
        std::string result;
        std::string artifact;
        std::int64_t bytes;
        std::optional<ImageFormat> target;
        bool valid;
    } cases[] = {
        {"a plain copy", ready("result.png", 10'000, 4'000), "result.png", 4'000, {}, true},
        {"outside the folder", ready("../x", 10'000, 4'000), "", 0, {}, false},
        {"a folder part", ready("sub/result.png", 10'000, 4'000), "", 0, {}, false},
        {"not a result name", ready("copy.png", 10'000, 4'000), "copy.png", 4'000, {}, false},
        {"empty", ready("result.png", 10'000, 0), "result.png", 0, {}, false},
        {"another original", ready("result.png", 9'999, 4'000), "result.png", 4'000, {}, false},
        {"missing", ready("result.png", 10'000, 4'000), "", 0, {}, false},
        {"wrong size", ready("result.png", 10'000, 4'000), "result.png", 4'001, {}, false},
        {"as large", ready("result.webp", 10'000, 10'000), "result.webp", 10'000, ImageFormat::webp,
         false},
        {"as large as JPEG", ready("result.jpg", 10'000, 10'000), "result.jpg", 10'000,
         ImageFormat::jpeg, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this an earlier artifact could answer for a later case: "another original"
        // leaves a result.png of 4,000 bytes, just what "missing" claims but doesn't write.
        fs::remove_all(scratch);
        const auto worker = fakeWorker(c.result, 0, c.artifact, c.bytes);
        if (c.valid)
            EXPECT_EQ(run(worker, c.target).outcome, Outcome::ready);
        else
            EXPECT_EQ(sentence(worker, c.target), WorkerRun::invalidResult);
    }
}

TEST_F(WorkerRunTest, ALinkedArtifactIsRefused) {
    // The linked file has exactly the 4,000 bytes the result claims, so its size gives no reason
    // to refuse it.
    testing::writeFile(folder / "elsewhere", std::string(4'000, 'x'));
    const auto worker =
        fakeWorker(ready("result.png", 10'000, 4'000), 0, "", 0,
                   "ln -s '" + (folder / "elsewhere").string() + "' \"$dir/result.png\"\n");
    EXPECT_EQ(sentence(worker), WorkerRun::invalidResult);
}

TEST_F(WorkerRunTest, NoWorkerStartsForAChangedOrCancelledSource) {
    const auto worker = fakeWorker(ready("result.png", 10'000, 4'000), 0, "result.png", 4'000);
    // A folder in the source's place gets its own sentence, while a source that is gone counts as
    // changed. Both are found before the scratch folder is made.
    fs::remove(source);
    fs::create_directory(source);
    EXPECT_EQ(sentence(worker), "This is a folder. Add the files inside it instead.");
    EXPECT_FALSE(fs::exists(scratch));
    fs::remove(source);
    EXPECT_EQ(sentence(worker), Refusals::sourceChanged) << "gone since it was added";
    EXPECT_FALSE(fs::exists(scratch));

    fs::remove(source);
    testing::writeFile(source, std::string(10'000, 's'));
    // Cancelled before the run begins, with the source valid again, so the cancellation alone
    // stops it. It surfaces as CancellationError, and no request is written for a worker.
    process.cancel();
    EXPECT_THROW(run(worker), CancellationError);
    EXPECT_FALSE(fs::exists(scratch / "request.json"));
}

// Whatever the worker answers, a run whose original's content changed while it ran is the
// original's change: a copy of the picture that was there before, or of the one put in its place
// after the run began, is no copy of the file now there. The content the worker says it read
// tells a change from a file only moved away and back or given new permissions meanwhile; a
// result that says nothing of it (an older worker's) is given the digest of the original read
// after the run, while the original is still the file read before it. A copy whose original is
// gone once it was made is taken: it waits for the original to come back.
TEST_F(WorkerRunTest, OnlyAChangeOfTheOriginalsContentWhileTheWorkerRunsGivesTheSourceChanged) {
    const auto other = (folder / "other.png").string();
    const auto at = "'" + source.string() + "'";
    const auto content = std::string(10'000, 's');
    // Digest of the original content, which a truthful worker reports and an accepted run must
    // return.
    const auto read =
        sha256Hex({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    const std::string skipped = R"({"version":1,"outcome":"skipped","message":"No.",)"
                                R"("originalBytes":0,"resultBytes":0})";
    // Changes one byte in place and hides it: the date is saved on a helper file with touch -r, dd
    // with notrunc keeps the 10,000 bytes, and the date is then put back. Size and modification
    // time match again, but the content doesn't. The pause sets the change apart in time from the
    // start of the run.
    const auto rewrite = "sleep 0.05\ntouch -r " + at + " '" + (folder / "date").string() +
                         "'\nprintf x | dd of=" + at + " conv=notrunc status=none\ntouch -r '" +
                         (folder / "date").string() + "' " + at + "\n";
    // Both moves are renames within one folder, so the same file with the same content comes back.
    const auto away = "mv " + at + " '" + other + ".away'\n";
    const auto back = "mv '" + other + ".away' " + at + "\n";
    // The change runs as the last step of the fake worker. New permissions are accepted when the
    // result carries the digest of the content read, but give the changed sentence without it,
    // since nothing then proves that the content stayed the same. A deleted source spoils a
    // skipped result but not a ready one.
    const struct {
        const char* name;
        std::string change;
        std::string result;
        std::optional<std::string> sentence;  // none: the result is taken
    } cases[] = {
        {"untouched", "", ready("result.png", 10'000, 4'000, read), std::nullopt},
        {"untouched, by an older worker", "", ready("result.png", 10'000, 4'000), std::nullopt},
        {"given new permissions", "sleep 0.05\nchmod 600 " + at + "\n",
         ready("result.png", 10'000, 4'000, read), std::nullopt},
        {"moved away and back", "sleep 0.05\n" + away + back,
         ready("result.png", 10'000, 4'000, read), std::nullopt},
        {"given new permissions, by an older worker", "sleep 0.05\nchmod 600 " + at + "\n",
         ready("result.png", 10'000, 4'000), Refusals::sourceChanged},
        {"replaced after the copy was made", "mv '" + other + "' " + at + "\n",
         ready("result.png", 10'000, 4'000, read), Refusals::sourceChanged},
        {"replaced before the worker read it", "mv '" + other + "' " + at + "\n",
         ready("result.png", 6'000, 4'000), Refusals::sourceChanged},
        {"rewritten in place, same size and date", rewrite,
         ready("result.png", 10'000, 4'000, read), Refusals::sourceChanged},
        {"deleted", "rm " + at + "\n", ready("result.png", 10'000, 4'000, read), std::nullopt},
        {"deleted, and the worker refused it", "rm " + at + "\n", skipped, Refusals::sourceChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        // Cases move, delete or overwrite these files, so both are written anew for every case.
        // `other` differs from the source in content and in size, 6,000 bytes against 10,000.
        testing::writeFile(source, content);
        testing::writeFile(other, std::string(6'000, 'o'));
        // The artifact is written in every case, even for the skipped result, so a missing copy is
        // never the reason for a refusal.
        const auto worker = fakeWorker(c.result, 0, "result.png", 4'000, c.change);
        if (c.sentence) {
            EXPECT_EQ(sentence(worker), *c.sentence);
            continue;
        }
        const auto finished = finish(worker);
        EXPECT_EQ(finished.result.outcome, Outcome::ready);
        // Holds for the older worker's result as well, where the digest can't have come from the
        // worker.
        EXPECT_EQ(finished.digest, read);
    }
}

TEST_F(WorkerRunTest, AMissingWorkerCannotBeLaunched) {
    // With no file at that path the run fails at launch, which is worded differently from a worker
    // that starts and then stops. Only the opening words are compared.
    EXPECT_TRUE(sentence(folder / "no-such-worker").starts_with("Worker launch failed: "));
}

}  // namespace
}  // namespace veltrin
