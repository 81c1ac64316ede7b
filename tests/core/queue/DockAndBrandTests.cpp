/*
 * Checks small values worked out for display: the Dock's badge and call for attention, two brand
 * figures, and text colours that must stay readable. DockProgress::update keeps nothing between
 * calls here; the caller passes the wasWorking of one result into the next call, and that is how
 * the end of work is noticed. The contrast tests first fix the measured ratios, then use the same
 * measure to judge the colours that legible returns.
 */
#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/rows/DockProgress.h"
#include "VeltrinCore/queue/rows/TextContrast.h"
#include "VeltrinCore/queue/rows/VeltrinBrand.h"

namespace veltrin {
namespace {

using test_jobs::job;

TEST(DockProgress, BadgeAndOneAttentionRequestWhenWorkEnds) {
    std::vector<Job> jobs{job("/in/a.png"), job("/in/b.png"), job("/in/c.png"),
                          job("/in/d.png", JobState::running)};
    // Three waiting jobs and one running make the badge 4. Work has only begun, so no attention is
    // asked for.
    auto dock = DockProgress::update(jobs, false, false);
    EXPECT_EQ(dock.badgeLabel(), "4");
    EXPECT_FALSE(dock.requestsAttention);

    for (auto& each : jobs)
        each.state = JobState::ready;
    // A running alternative on a finished job does not count as work: the badge is still expected
    // to go and attention to be requested.
    jobs[0].alternatives.emplace(Alternative::webp, AlternativeState::running());
    const auto away = DockProgress::update(jobs, dock.wasWorking, false);
    EXPECT_EQ(away.badgeLabel(), std::nullopt);
    EXPECT_TRUE(away.requestsAttention);
    // The same end of work asks for nothing when the last argument is true. Passing on
    // away.wasWorking, as the next call does, keeps the request from being repeated.
    EXPECT_FALSE(DockProgress::update(jobs, dock.wasWorking, true).requestsAttention);
    EXPECT_FALSE(DockProgress::update(jobs, away.wasWorking, false).requestsAttention);
    EXPECT_FALSE(DockProgress::update({}, false, false).requestsAttention);
}

TEST(VeltrinBrand, Figures) {
    EXPECT_DOUBLE_EQ(VeltrinBrand::wordmarkTracking(34), -1.9125);
    EXPECT_EQ(VeltrinBrand::warmSurface(true), (VeltrinBrand::Colour{0.17, 0.17, 0.15}));
    EXPECT_EQ(VeltrinBrand::warmSurface(false), (VeltrinBrand::Colour{0.99, 0.98, 0.95}));
}

// Takes a level from 0 to 255 and scales it to the range 0 to 1 that Colour uses.
VeltrinBrand::Colour grey(int level, double opacity = 1) {
    return {level / 255.0, level / 255.0, level / 255.0, opacity};
}

TEST(TextContrast, RatiosAsWCAGMeasuresThem) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so black on white
    // gives 1.05 / 0.05 = 21, and swapping the colours changes nothing. Text that is not opaque is
    // blended with its background before it is measured.
    const struct {
        const char* name;
        VeltrinBrand::Colour text, background;
        double ratio;
    } cases[] = {
        {"black on white", grey(0), grey(255), 21},
        {"white on white", grey(255), grey(255), 1},
        {"the lightest grey legible on white", grey(0x76), grey(255), 4.54},
        {"either way round", grey(255), grey(0x76), 4.54},
        {"half-opaque black is the grey between", grey(0, 0.5), grey(255), 3.98},
        {"the accent on white", VeltrinBrand::accent, grey(255), 6.36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(TextContrast::ratio(c.text, c.background), c.ratio, 0.01);
    }
}

// The sum of the components of `colour` as it shows over `background`.
double lightness(const VeltrinBrand::Colour& colour, const VeltrinBrand::Colour& background) {
    const auto shown = [&](double text, double under) {
        return under + (text - under) * colour.opacity;
    };
    return shown(colour.red, background.red) + shown(colour.green, background.green) +
           shown(colour.blue, background.blue);
}

// A colour legible already, down to the finest strokes of a small text written in it, is kept;
// any other moves just far enough toward black on a light background and toward white on a dark
// one.
TEST(TextContrast, LegibleMovesAColourJustFarEnough) {
    // Kept means equal in all components, opacity included: black at 0.8 must not come back as an
    // opaque grey.
    EXPECT_EQ(TextContrast::legible(grey(0x50), grey(0xef)), grey(0x50));
    EXPECT_EQ(TextContrast::legible(grey(0, 0.8), grey(255)), grey(0, 0.8));
    const struct {
        const char* name;
        VeltrinBrand::Colour text, background;
        bool darker;
    } cases[] = {
        {"pale grey on grey", grey(0xa0), grey(0xef), true},
        {"faint text on white", grey(0, 0.3), grey(255), true},
        {"dim grey on a dark window", grey(0x60), grey(0x35), false},
        {"faint white on black", grey(255, 0.3), grey(0), false},
        {"a light green on white", {0.18, 0.63, 0.26}, grey(255), true},
        {"mid grey on mid grey", grey(0x80), grey(0x7e), true},
        {"a grey legible whole but not in its finest strokes", grey(0x6a), grey(0xef), true},
        {"the same on a dark window", grey(0xa0), grey(0x31), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = TextContrast::legible(c.text, c.background);
        // The aim is measured on the finest strokes of the result, not on the colour itself, so a
        // grey that passes as a whole may still have to move.
        const auto strokes = TextContrast::finestStrokes(made);
        const auto aim = TextContrast::minimum + TextContrast::roundingMargin;
        EXPECT_GE(TextContrast::ratio(strokes, c.background), aim);
        EXPECT_LT(TextContrast::ratio(strokes, c.background), aim + 0.3)
            << "no further than needed";
        // Compared as blended, because components alone mislead: black at opacity 0.3 already sums
        // to 0, yet over white it shows as 0.7 in each component, or 2.1 in all, and can still get
        // darker.
        EXPECT_EQ(lightness(made, c.background) < lightness(c.text, c.background), c.darker);
    }
}

}  // namespace
}  // namespace veltrin
