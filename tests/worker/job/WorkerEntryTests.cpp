/*
 * Starts the real worker through a small shell launcher and checks from outside its exit status,
 * its log and its result file. A test prepares the scratch folder, serve writes the request there
 * and waits for the worker to end, and the result and log are then read from a second folder. A
 * request that may not be worked on ends with status 1, one sentence in the log and no result. A
 * request whose input is refused still ends with status 0, and the sentence travels in a skipped
 * result. The last two tests call the command line parser directly, without a process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "TestSupport.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"
#include "VeltrinWorker/job/WorkerCommandLine.h"

namespace veltrin {
namespace {

const std::filesystem::path workerProgram = VELTRIN_TEST_ROOT "/Helpers/VeltrinWorker";

// Runs the real worker program the way the application does, in a new process group. The
// launcher, the result and the log lie outside the scratch folder, which then holds only what
// the application puts there.
class WorkerEntry : public ::testing::Test {
  protected:
    struct Run {
        // Holds -1 when the worker ended in another way than by exiting, so a signal's number
        // cannot pass for an exit status.
        int exitStatus;
        std::string log;
    };

    // Without arguments the launcher hands on its own two, the request and result paths given to
    // the supervisor. With arguments the worker sees just those, and the request.json written here
    // is only a file in the scratch folder.
    Run serve(const std::string& requestJSON, std::vector<std::string> arguments = {}) {
        testing::writeFile(scratch / "request.json", requestJSON);
        auto launcher = outside / "launch.sh";
        // With exec the worker replaces the shell and keeps its process id and parent, so no shell
        // stands between it and the process that started it. The worker checks its parent, and its
        // exit status arrives unchanged.
        std::string line = "exec '" + workerProgram.string() + "'";
        // Single quotes keep spaces and shell characters literal; an argument must therefore hold
        // no single quote of its own.
        for (const auto& argument : arguments)
            line += " '" + argument + "'";
        testing::writeScript(launcher, arguments.empty() ? line + " \"$1\" \"$2\"" : line);
        WorkerProcess supervisor;
        const auto ending =
            supervisor.run(launcher, scratch / "request.json", outside / "result.json",
                           outside / "worker.log", WorkLimits::standard());
        return {ending.kind == ProcessEnding::Kind::exited ? ending.value : -1,
                testing::readFile(outside / "worker.log")};
    }

    std::string request(const std::string& input) {
        return WorkerRequest::make(input, scratch.path().string()).encoded();
    }

    bool hasResult() const { return std::filesystem::exists(outside / "result.json"); }
    WorkerResult result() const {
        return WorkerResult::decoded(testing::readFile(outside / "result.json"));
    }

    // GoogleTest builds a new fixture object for each test, so both folders start out new and
    // files left by one test cannot make the worker refuse the next.
    testing::TemporaryFolder scratch;
    testing::TemporaryFolder outside;
};

// The lists have one, three and four entries. A pair is not tried, because any two paths such as
// "r" and "s" are the normal form.
TEST_F(WorkerEntry, CommandLinesOfNoKnownFormAreRefused) {
    for (auto arguments : std::vector<std::vector<std::string>>{
             {"only-one"}, {"a", "b", "c"}, {"convert", "a", "b", "c"}}) {
        auto run = serve(request("/nonexistent"), arguments);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.log, "Expected request and result paths\n");
    }
    EXPECT_FALSE(hasResult());
}

TEST_F(WorkerEntry, RequestChecksEndWithoutAResult) {
    auto version2 = WorkerRequest::make("/x", scratch.path().string());
    version2.version = 2;
    auto otherParent = WorkerRequest::make("/x", scratch.path().string());
    otherParent.parentPID = 1;
    auto relativeScratch = WorkerRequest::make("/x", "scratch");
    // The explicit length keeps the string from ending at the NUL: its ten bytes are the six of
    // "/tmp/a", the NUL and ".pn".
    auto cutShort = WorkerRequest::make(std::string("/tmp/a\0.png", 10), scratch.path().string());
    struct Case {
        const char* name;
        std::string json;
        std::string sentence;
    } cases[] = {
        {"16,384 bytes", std::string(16384, ' '), "Invalid request"},
        {"version 2", version2.encoded(), "Unsupported protocol"},
        {"another parent", otherParent.encoded(), "The parent app has exited"},
        {"relative scratch", relativeScratch.encoded(), "Invalid scratch folder"},
        {"NUL inside the input", cutShort.encoded(), "Invalid request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = serve(c.json);
        EXPECT_EQ(run.exitStatus, 1);
        // The whole log is compared, so a second line or a missing line end fails as well as a
        // wrong sentence.
        EXPECT_EQ(run.log, c.sentence + "\n");
        EXPECT_FALSE(hasResult());
    }
}

TEST_F(WorkerEntry, ARequestOfExactlyTheLargestSizeIsRead) {
    auto json = request("/nonexistent");
    // JSON allows blanks after the value, so the padding changes the size and not the meaning. It
    // brings the request to 16,383 bytes, one fewer than the size refused above. The unpadded
    // request must be shorter than that, or the unsigned subtraction would wrap.
    json += std::string(16383 - json.size(), ' ');
    EXPECT_EQ(serve(json).exitStatus, 0);
    EXPECT_TRUE(hasResult());
}

TEST_F(WorkerEntry, ScratchFolderThatOthersMayEnterIsRefused) {
    chmod(scratch.path().c_str(), 0755);
    auto run = serve(request("/nonexistent"));
    chmod(scratch.path().c_str(), 0700);
    EXPECT_EQ(run.log, "Invalid scratch folder\n");
    EXPECT_FALSE(hasResult());
}

TEST_F(WorkerEntry, AMissingInputIsSkippedWithASentence) {
    auto run = serve(request((outside / "missing.png").string()));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(result(), WorkerResult::skipped(Refusals::unreadableSource));
}

// Anything in the scratch folder but what the application put there could redirect one of the
// worker's files onto the user's, so the worker refuses to start.
TEST_F(WorkerEntry, AScratchFolderHoldingAnythingElseIsRefused) {
    testing::TemporaryFolder originals;
    const auto original = originals / "photo.jpg";
    testing::writeFile(original, "the user's photograph");
    struct Case {
        const char* name;
        // A function rather than a finished file, so that each case puts its entry in the folder
        // just before its own run; otherwise all five would lie there from the start.
        std::function<void()> plant;
    } cases[] = {
        {"link as codec.log",
         [&] { std::filesystem::create_symlink(original, scratch / "codec.log"); }},
        {"link as jpeg-source.ppm",
         [&] { std::filesystem::create_symlink(original, scratch / "jpeg-source.ppm"); }},
        {"link as worker.log",
         [&] { std::filesystem::create_symlink(original, scratch / "worker.log"); }},
        {"a leftover result", [&] { testing::writeFile(scratch / "result.png", "old"); }},
        {"a folder", [&] { std::filesystem::create_directory(scratch / "progress"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        auto run = serve(request(original.string()));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.log, "Invalid scratch folder\n");
        EXPECT_FALSE(hasResult());
        // The original is the target of the links as well as the input, so unchanged contents show
        // that nothing was written through a link.
        EXPECT_EQ(testing::readFile(original), "the user's photograph");
        // Without this the next case would be refused for the entry of the one before. Removing a
        // link leaves its target alone, and the planted folder can be removed because it is empty.
        for (const auto& name : testing::namesIn(scratch.path()))
            if (name != "request.json")
                std::filesystem::remove(scratch / name);
    }
}

// The clean-up after a copy empties the scratch folder, so an input there would be lost.
TEST_F(WorkerEntry, AnInputInsideTheScratchFolderIsRefused) {
    // The worker does start with a plain worker.log in the folder, as the lab tests that log there
    // show. The refusal here therefore comes from where the input lies and not from an extra file.
    testing::writeFile(scratch / "worker.log", "");
    auto run = serve(request((scratch / "worker.log").string()));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.log, "Invalid scratch folder\n");
    EXPECT_FALSE(hasResult());
    EXPECT_TRUE(std::filesystem::exists(scratch / "worker.log"));
}

TEST_F(WorkerEntry, ARequestThatIsNoRegularFileIsRefusedAtOnce) {
    // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
    // does here, so a worker that opened it in the plain way would hang.
    ASSERT_EQ(mkfifo((outside / "request.fifo").c_str(), 0600), 0);
    auto run = serve("", {(outside / "request.fifo").string(), (outside / "result.json").string()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.log, "Invalid request\n");
    EXPECT_FALSE(hasResult());
}

// The request is read through a link, which the scratch folder's check then refuses.
TEST_F(WorkerEntry, ALinkedRequestIsRefusedAsALinkInTheScratchFolder) {
    testing::writeFile(outside / "request.json", "");
    // The link must be in place before serve writes the request, so that the worker finds the full
    // request behind it and gets as far as the folder check.
    std::filesystem::create_symlink(outside / "request.json", scratch / "request.json");
    auto run = serve(request("/nonexistent"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.log, "Invalid scratch folder\n");
    EXPECT_FALSE(hasResult());
}

TEST_F(WorkerEntry, RefusalsReachTheResultWithTheirSentence) {
    testing::TemporaryFolder originals;
    std::filesystem::create_directory(originals / "album");
    testing::writeFile(originals / "empty.png", "");
    testing::writeFile(originals / "huge.jpg", "");
    // 200 MiB is 200 × 1,048,576 = 209,715,200 bytes, and this is one more. Lengthening the empty
    // file saves writing that much data.
    std::filesystem::resize_file(originals / "huge.jpg", 209'715'201);
    testing::writeFile(originals / "fake.png", "%PDF-1.7\n");
    auto asWebP = [&](const std::filesystem::path& input) {
        return WorkerRequest::make(input.string(), scratch.path().string(), ImageFormat::webp)
            .encoded();
    };
    struct Case {
        const char* name;
        std::string request;
        std::string sentence;
    } cases[] = {
        {"folder", request((originals / "album").string()),
         "This is a folder. Add the files inside it instead."},
        {"empty file", request((originals / "empty.png").string()), Refusals::emptyFile},
        {"over 200 MiB", request((originals / "huge.jpg").string()), Refusals::overSizeLimit},
        {"PDF named PNG asked for WebP", asWebP(originals / "fake.png"),
         ConversionPlan::pdfHasNoImageTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A working copy left by the case before would make the worker refuse the folder. Removing
        // a file that is not there is no error.
        std::filesystem::remove(scratch / "source-copy.png");
        EXPECT_EQ(serve(c.request).exitStatus, 0);
        EXPECT_EQ(result(), WorkerResult::skipped(c.sentence));
    }
    struct stat status {};
    // The copy examined is that of the last case, fake.png. lstat would report a link itself
    // instead of what it points to, and the mask drops the file type but keeps the permission
    // bits.
    ASSERT_EQ(lstat((scratch / "source-copy.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(WorkerCommandLine, ChoosesTheForm) {
    using Form = WorkerCommandLine::Form;
    EXPECT_EQ(WorkerCommandLine::parse({"r", "s"})->form, Form::normal);
    EXPECT_EQ(WorkerCommandLine::parse({"jpegli-prototype", "e", "r", "s"})->encoder, "e");
    auto judge = WorkerCommandLine::parse({"lab-judge", "r", "s", "c1"});
    ASSERT_TRUE(judge);
    EXPECT_EQ(judge->form, Form::labJudge);
    EXPECT_EQ(judge->candidates, std::vector<std::filesystem::path>{"c1"});
    EXPECT_EQ(WorkerCommandLine::parse({"lab-judge", "r", "s", "c1", "c2"})->candidates.size(), 2u);
    // With its settings list missing, the ladder form is refused rather than read as some other
    // form of three arguments.
    EXPECT_FALSE(WorkerCommandLine::parse({"lab-ladder", "r", "s"}));
    EXPECT_FALSE(WorkerCommandLine::parse({"other", "r", "s", "x"}));
    EXPECT_FALSE(WorkerCommandLine::parse({}));
}

TEST(WorkerCommandLine, SettingsListKeepsTheWholeIntegers) {
    EXPECT_EQ(parseSettingsList("60,,abc,70"), (std::vector<long>{60, 70}));
    // A sign is accepted, but a blank on either side or a trailing letter drops the entry, so only
    // 5 and -3 remain.
    EXPECT_EQ(parseSettingsList("+5,-3, 4,4 ,9x"), (std::vector<long>{5, -3}));
    EXPECT_TRUE(parseSettingsList("").empty());
}

}  // namespace
}  // namespace veltrin
