/*
 * Checks the value types behind a queued file: how its kind is classified, which alternatives are
 * offered, which copy counts as chosen and which work item starts next. The helpers at the top
 * build results, candidates and finished jobs in memory with made-up paths, and the tests then
 * change single fields and ask the derived questions again. Tables drive the rules with many
 * cases, and a trace names the row that failed. The last tests cover the text form and version
 * bits of the identifiers that tie work items to their jobs.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/WorkItem.h"
#include "VeltrinCore/queue/QueueOrder.h"
#include "VeltrinCore/queue/QueueProgress.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

// The default sizes describe a copy half as large as its original, so a test about size passes its
// own figures. The artifact is a bare name that the candidate joins to its scratch folder: "/s"
// and "result.png" give "/s/result.png".
WorkerResult readyResult(std::string artifact, std::int64_t original = 100,
                         std::int64_t result = 50) {
    return WorkerResult(Outcome::ready, "ok", original, result, std::move(artifact));
}

Candidate candidateIn(const char* scratch, std::string artifact) {
    // The optional is dereferenced unchecked, so make must succeed: readyResult supplies the ready
    // outcome and the artifact it asks for.
    return *Candidate::make(std::filesystem::path(scratch), readyResult(std::move(artifact)));
}

// A job that has run: its state follows the outcome, as the queue engine applies it.
Job finishedJob(const char* source, std::optional<WorkerResult> result,
                JobState state = JobState::ready) {
    Job job(randomUUID(), source);
    // The state is not derived from the result here. A caller passing an unchanged result must
    // pass JobState::unchanged as well, or the job contradicts itself.
    job.state = state;
    // A fixed folder, so tests can tell the job's own result from an alternative's copy in a
    // folder such as /scratch/own.jpeg.
    job.scratch = "/scratch/own";
    job.response = std::move(result);
    return job;
}

// An artifact's extension wins over the source's: photo.png with result.webp is a WebP image. Case
// is ignored, and a name such as .png counts as having no extension, so it is other.
TEST(SourceKind, Classify) {
    struct Case {
        const char* source;
        std::optional<std::string_view> artifact;
        SourceKind kind;
    } cases[] = {
        {"/a/Report.PDF", std::nullopt, SourceKind::pdf()},
        {"clip.m4v", std::nullopt, SourceKind::video()},
        {"photo.JPEG", std::nullopt, SourceKind::image(ImageFormat::jpeg)},
        {"photo.png", "result.webp", SourceKind::image(ImageFormat::webp)},
        {"README", std::nullopt, SourceKind::other()},
        {".png", std::nullopt, SourceKind::other()},
        {"notes.txt", std::nullopt, SourceKind::other()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(SourceKind::classify(c.source, c.artifact), c.kind);
    }
}

TEST(Alternative, Facts) {
    EXPECT_EQ(title(Alternative::keepEditing), "Keep Illustrator editing");
    EXPECT_EQ(reason(Alternative::jpeg), "opens everywhere");
    EXPECT_EQ(reason(Alternative::webp), std::nullopt);
    EXPECT_EQ(alternativeFromRawValue("keepEditing"), Alternative::keepEditing);
    // Raw values must match in case too, unlike file extensions.
    EXPECT_EQ(alternativeFromRawValue("KeepEditing"), std::nullopt);
    EXPECT_TRUE(competesOnSize(Alternative::webp));
    EXPECT_FALSE(competesOnSize(Alternative::jpeg));
}

// A losslessly reduced PNG is offered WebP only above 75 % of its original size: 75 of 100 offers
// nothing, 76 does. The palette route offers it even at 10 %, and unknown sizes (0 and 0) do not
// hold it back, but a grayscale or failed PNG gets no offer. Keeping the editing data needs a
// ready PDF with a sharing copy.
TEST(Alternative, OfferRule) {
    using A = std::vector<Alternative>;
    const A webp{Alternative::webp};
    const auto png = SourceKind::image(ImageFormat::png);
    struct Case {
        const char* name;
        SourceKind kind;
        std::optional<PNGRoute> route;
        std::int64_t original, result;
        JobState state;
        bool sharing, gray;
        A offered;
    } cases[] = {
        {"lossless at exactly 75 %",
         png,
         PNGRoute::lossless,
         100,
         75,
         JobState::ready,
         false,
         false,
         {}},
        {"lossless at 76 %", png, PNGRoute::lossless, 100, 76, JobState::ready, false, false, webp},
        {"no route at 76 %", png, std::nullopt, 100, 76, JobState::unchanged, false, false, webp},
        {"palette", png, PNGRoute::palette, 100, 10, JobState::ready, false, false, webp},
        {"no sizes", png, PNGRoute::lossless, 0, 0, JobState::ready, false, false, webp},
        {"grayscale", png, PNGRoute::palette, 100, 90, JobState::ready, false, true, {}},
        {"failed PNG", png, PNGRoute::palette, 100, 10, JobState::failed, false, false, {}},
        {"HEIC unchanged", SourceKind::image(ImageFormat::heic), std::nullopt, 0, 0,
         JobState::unchanged, false, false, A{Alternative::jpeg}},
        {"ready PDF sharing copy", SourceKind::pdf(), std::nullopt, 9, 5, JobState::ready, true,
         false, A{Alternative::keepEditing}},
        {"unchanged PDF sharing copy",
         SourceKind::pdf(),
         std::nullopt,
         9,
         5,
         JobState::unchanged,
         true,
         false,
         {}},
        {"JPEG",
         SourceKind::image(ImageFormat::jpeg),
         std::nullopt,
         100,
         99,
         JobState::ready,
         false,
         false,
         {}},
        {"video", SourceKind::video(), std::nullopt, 100, 99, JobState::ready, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            offeredAlternatives(c.kind, c.route, c.original, c.result, c.state, c.sharing, c.gray),
            c.offered);
    }
}

// Each refusal drops one condition: no scratch folder, no result, no artifact name, or an outcome
// other than ready.
TEST(Candidate, OnlyReadyResultsWithAnArtifact) {
    const std::filesystem::path scratch("/s");
    EXPECT_TRUE(Candidate::make(scratch, readyResult("result.png")));
    EXPECT_FALSE(Candidate::make(std::nullopt, readyResult("result.png")));
    EXPECT_FALSE(Candidate::make(scratch, std::nullopt));
    EXPECT_FALSE(Candidate::make(scratch, WorkerResult(Outcome::ready, "", 1, 1)));
    EXPECT_FALSE(Candidate::make(scratch, WorkerResult(Outcome::unchanged, "", 1, 1, "r.png")));

    auto pdf = candidateIn("/s", "result.pdf");
    EXPECT_TRUE(pdf.isPDF());
    // A PDF is previewed through two images in its scratch folder, so neither the source path nor
    // the flag shows in the pair.
    EXPECT_EQ(pdf.previewSources("/in/a.pdf", true),
              (Candidate::Pair{"/s/before.png", "/s/after.png"}));
    auto png = candidateIn("/s", "result.png");
    EXPECT_EQ(png.previewSources("/in/a.png", false),
              (Candidate::Pair{"/in/a.png", "/s/result.png"}));
    // With the flag set, the left side is the working copy in scratch instead of the file at the
    // source path.
    EXPECT_EQ(png.previewSources("/in/a.png", true),
              (Candidate::Pair{"/s/source-copy.png", "/s/result.png"}));
    EXPECT_FALSE(candidateIn("/s", "result.heic").isChecked());
    // This test of the artifact's name is case-sensitive, whereas SourceKind::classify takes
    // Report.PDF for a PDF.
    EXPECT_FALSE(candidateIn("/s", "result.PDF").isPDF());
}

// The worker's name for its working copy: the extension as written, none after a bare dot.
TEST(Candidate, NamesTheWorkingCopyAsTheWorkerDoes) {
    // Only the file name's last dot counts: a.tar.webp keeps .webp, and the dot in the folder
    // /in.d is ignored. The dot after source-copy stays even when no extension follows.
    static const struct {
        const char* source;
        const char* copy;
    } cases[] = {{"/in/a.JPG", "/s/source-copy.JPG"},
                 {"/in/a.tar.webp", "/s/source-copy.webp"},
                 {"/in/scan", "/s/source-copy."},
                 {"/in/.png", "/s/source-copy."},
                 {"/in.d/scan", "/s/source-copy."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(candidateIn("/s", "result.png").workingCopy(c.source), c.copy);
        EXPECT_EQ(candidateIn("/s", "result.png").original(c.source, false), c.source);
    }
}

TEST(Job, StartsQueuedWithNothingSet) {
    const auto id = randomUUID();
    Job job(id, "/a.png");
    EXPECT_EQ(job.state, JobState::queued);
    // Waiting counts as work in flight, not just running.
    EXPECT_TRUE(job.hasWorkInFlight());
    EXPECT_FALSE(job.hasUnsavedCopy());
    EXPECT_FALSE(job.canPreview());
    // The same id is reused, so equality has to come from the field values of two separate
    // objects.
    EXPECT_EQ(job, Job(id, "/a.png"));
}

TEST(Job, HEICCopyIsNeverChosenAutomatically) {
    auto job = finishedJob("/in/photo.heic", readyResult("result.heic"));
    // The job does hold a HEIC copy, yet without an explicit choice neither question returns it.
    EXPECT_EQ(job.automaticCandidate(), std::nullopt);
    EXPECT_EQ(job.chosenCandidate(), std::nullopt);
    job.alternatives.emplace(
        Alternative::jpeg, AlternativeState::done(candidateIn("/scratch/own.jpeg", "result.jpg")));
    EXPECT_EQ(job.automaticCandidate()->scratch, "/scratch/own.jpeg");
    // The job's own folder comes first, followed by that of the finished alternative.
    EXPECT_EQ(job.ownedScratch(),
              (std::vector<std::filesystem::path>{"/scratch/own", "/scratch/own.jpeg"}));
    // An explicit choice is not bound by the automatic rule, so the HEIC copy can now be returned.
    job.chosen = PreviewSlot::result();
    EXPECT_EQ(job.chosenCandidate()->scratch, "/scratch/own");
}

TEST(Job, ChosenSlotWithoutACopyFallsBackToTheAutomaticChoice) {
    auto job = finishedJob("/in/a.png", readyResult("result.png", 100, 90));
    job.alternatives.emplace(
        Alternative::webp, AlternativeState::done(candidateIn("/scratch/own.webp", "result.webp")));
    job.chosen = PreviewSlot::of(Alternative::webp);
    EXPECT_EQ(job.chosenCandidate()->scratch, "/scratch/own.webp");
    job.chosen = PreviewSlot::result();
    // A candidate cannot be made without a scratch folder, so the result slot is now empty
    // although it is still the chosen one. The automatic choice then finds the finished WebP.
    job.scratch.reset();  // saving cleared it
    EXPECT_EQ(job.chosenCandidate()->scratch, "/scratch/own.webp");
    EXPECT_EQ(job.candidate(PreviewSlot::of(Alternative::jpeg)), std::nullopt);
}

TEST(Job, DerivedAnswersFromItsResult) {
    auto converted = finishedJob("/in/a.png", readyResult("result.webp", 100, 90));
    // The kind follows the artifact, not the source. That is why no WebP is offered below,
    // although 90 of 100 would be above the 75 % mark for a PNG.
    EXPECT_EQ(converted.kind(), SourceKind::image(ImageFormat::webp));
    EXPECT_TRUE(converted.offeredAlternatives().empty());

    // There is no artifact, so nothing can be saved, but a preview is still possible. Sizes of 100
    // and 100 lie above the 75 % mark, which brings the WebP offer.
    auto unchangedPNG = finishedJob("/in/a.png", WorkerResult(Outcome::unchanged, "", 100, 100),
                                    JobState::unchanged);
    EXPECT_FALSE(unchangedPNG.published());
    EXPECT_EQ(unchangedPNG.offeredAlternatives(), std::vector<Alternative>{Alternative::webp});
    EXPECT_TRUE(unchangedPNG.canPreview());
    EXPECT_FALSE(unchangedPNG.hasUnsavedCopy());
    // A running alternative alone puts the job in flight again, while its own state stays
    // unchanged.
    unchangedPNG.alternatives.emplace(Alternative::webp, AlternativeState::running());
    EXPECT_TRUE(unchangedPNG.hasWorkInFlight());

    auto pdf = finishedJob("/in/a.pdf", readyResult("result.pdf"));
    EXPECT_TRUE(pdf.offeredAlternatives().empty());  // no sharingCopy key
}

TEST(QueueOrder, AlternativesGoFirst) {
    EXPECT_EQ(QueueOrder::next({}), std::nullopt);
    Job first(randomUUID(), "/a.png");
    auto last = finishedJob("/b.heic", readyResult("result.heic"));
    last.alternatives.emplace(Alternative::jpeg, AlternativeState::queued());
    // The second job's queued alternative overtakes the first job, which is still waiting itself.
    EXPECT_EQ(QueueOrder::next({first, last}), WorkItem::of(last.id, Alternative::jpeg));
    // Once running, the alternative is no longer a candidate for starting, so the first job gets
    // its turn.
    last.alternatives.at(Alternative::jpeg) = AlternativeState::running();
    EXPECT_EQ(QueueOrder::next({first, last}), WorkItem::job(first.id));
    first.state = JobState::running;
    EXPECT_EQ(QueueOrder::next({first, last}), std::nullopt);
}

// A file just added starts once what lies at its path is known, in the order added, unless its
// disk does not answer: then the files after it go first.
TEST(QueueOrder, AFileStillArrivingKeepsItsTurnUntilItsDiskIsFoundSilent) {
    const struct {
        const char* name;
        bool arriving;
        SourceStanding standing;
        // Matters only while the first file is arriving. In the first row it is false because the
        // first file itself starts.
        bool nextStarts;
    } cases[] = {
        {"arrived", false, SourceStanding::asRead, false},
        {"still arriving", true, SourceStanding::asRead, false},
        {"arriving from a disk that does not answer", true, SourceStanding::silent, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job first(randomUUID(), "/share/a.png");
        first.arriving = c.arriving;
        first.sourceStanding = c.standing;
        const Job next(randomUUID(), "/disk/b.png");
        // Three outcomes: an arrived file starts, a silent disk lets the next file pass, and
        // otherwise nothing starts, because the next file must not overtake.
        const auto expected = !c.arriving    ? std::optional(WorkItem::job(first.id))
                              : c.nextStarts ? std::optional(WorkItem::job(next.id))
                                             : std::nullopt;
        EXPECT_EQ(QueueOrder::next({first, next}), expected);
    }
}

// Each alternative sets just the field it needs. The others stay empty rather than false, so an
// unset option can be told from a refused one.
TEST(WorkItem, RequestFields) {
    const auto id = randomUUID();
    EXPECT_EQ(WorkItem::job(id).target(), std::nullopt);
    EXPECT_EQ(WorkItem::job(id).preserveEditingData(), std::nullopt);
    EXPECT_EQ(WorkItem::of(id, Alternative::webp).target(), ImageFormat::webp);
    EXPECT_EQ(WorkItem::of(id, Alternative::webp).preserveEditingData(), std::nullopt);
    EXPECT_EQ(WorkItem::of(id, Alternative::keepEditing).target(), std::nullopt);
    EXPECT_EQ(WorkItem::of(id, Alternative::keepEditing).preserveEditingData(), true);
}

TEST(QueueProgress, CountsFinishedJobs) {
    auto empty = QueueProgress::of({});
    EXPECT_EQ(empty, (QueueProgress{0, 0}));
    EXPECT_FALSE(empty.isVisible());
    // With no jobs the fraction is a plain zero, not the result of dividing zero by zero.
    EXPECT_EQ(empty.fraction(), 0.0);
    // Saved and failed jobs both count as finished, queued and running ones do not: 2 of 4, or
    // 0.5.
    auto some =
        QueueProgress::of({JobState::queued, JobState::running, JobState::saved, JobState::failed});
    EXPECT_EQ(some.label(), "2 of 4");
    EXPECT_TRUE(some.isVisible());
    EXPECT_EQ(some.fraction(), 0.5);
}

TEST(UUID, StandardTextForm) {
    auto id = UUID::fromString("0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d");
    ASSERT_TRUE(id);
    // Parsing accepts lower case and printing uses upper case, so the round trip below compares
    // values, not the text first given.
    EXPECT_EQ(id->string(), "0A1B2C3D-4E5F-4A7B-8C9D-0E1F2A3B4C5D");
    EXPECT_EQ(UUID::fromString(id->string()), id);
    // One digit short, then a plus sign where a hyphen belongs: both are refused.
    EXPECT_EQ(UUID::fromString("0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5"), std::nullopt);
    EXPECT_EQ(UUID::fromString("0a1b2c3d+4e5f-4a7b-8c9d-0e1f2a3b4c5d"), std::nullopt);
    EXPECT_NE(randomUUID(), randomUUID());
}

TEST(UUID, Version4SetsTheVersionAndVariantBitsOnly) {
    UUID::Bytes ones;
    // All ones show which bits get cleared and all zeros which get set: the version byte becomes
    // 4F or 40, the variant byte BF or 80, and the rest stay as given.
    ones.fill(0xFF);
    EXPECT_EQ(UUID::version4(ones).string(), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    EXPECT_EQ(UUID::version4(UUID::Bytes{}).string(), "00000000-0000-4000-8000-000000000000");
    const auto made = randomUUID().string();
    // Index 14 opens the third group (8 + 1 + 4 + 1) and index 19 the fourth. The two fixed
    // variant bits leave only 8, 9, A or B there.
    EXPECT_EQ(made[14], '4');
    EXPECT_NE(std::string("89AB").find(made[19]), std::string::npos);
}

}  // namespace
}  // namespace veltrin
