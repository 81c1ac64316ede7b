// What playing a video comparison costs: the players' decoding and conversion on their own
// threads, the players view's painting on the main thread, and a whole comparison playing in a
// window. Each measurement runs in its own process (the script starts one per line), so the
// peak resident size is that measurement's alone.
//
//   preview-playback decode FILE            every frame decoded, nothing converted
//   preview-playback players [WxH] FILE [FILE]
//                                           one or two players presenting every frame as soon
//                                           as it is ready (none passed over), drawn at
//                                           W × H pixels when given
//   preview-playback paint ORIGINAL COPY    the players view repainted under the divider, side
//                                           by side and at 100 %, in a 1200 × 760 comparison
//                                           (the best of five rounds)
//   preview-playback play ORIGINAL COPY     the comparison playing for 4 s in that window
//   preview-playback through ORIGINAL COPY  the pair played from the first frame to the end,
//                                           at 1120 × 630 each, without a window: the wall
//                                           time and the common restarts it took
//
// Runs without a display (QT_QPA_PLATFORM=offscreen; QT_SCALE_FACTOR sets the device pixel
// ratio). Prints one line per measurement.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../ProcessorTime.h"
#include "Veltrin/preview/VideoComparisonView.h"
#include "Veltrin/preview/VideoPlayersView.h"
#include "Veltrin/video/FilePlayer.h"
#include "Veltrin/video/VideoPair.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinMedia/video/VideoPlayer.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinPlatform/system/SystemClock.h"

using namespace veltrin;

namespace {

// Wall-clock, processor and main-thread processor seconds since construction.
struct Stopwatch {
    std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
    double processStart = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
    double threadStart = secondsOf(CLOCK_THREAD_CPUTIME_ID);

    double wall() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    double processor() const { return secondsOf(CLOCK_PROCESS_CPUTIME_ID) - processStart; }
    double mainThread() const { return secondsOf(CLOCK_THREAD_CPUTIME_ID) - threadStart; }
};

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int decodeOnly(const std::filesystem::path& file) {
    Stopwatch watch;
    auto source =
        VideoSource::open(file, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    VideoDecoder decoder(source);
    long frames = 0;
    double seconds = 0;
    while (decoder.next(seconds))
        ++frames;
    double wall = watch.wall();
    std::printf(
        "decode   %-34s %4ld frames  %6.1f ms/frame wall  %6.1f ms/frame cpu  "
        "%5.1f fps  peak %ld MB\n",
        file.filename().c_str(), frames, 1000 * wall / frames, 1000 * watch.processor() / frames,
        frames / wall, peakMegabytes());
    return 0;
}

// Each player presents every frame the moment it is decoded and converted: its clock stands at
// the time of the frame after the last one shown (the clips run at 30 fps), so each frame is
// due as soon as it is ready and none is passed over as late. Counts the frames shown until
// every player has ended.
int playersFlatOut(const std::vector<std::filesystem::path>& files, int width, int height) {
    Stopwatch watch;
    std::vector<std::unique_ptr<std::atomic<long>>> shown;
    std::vector<std::unique_ptr<VideoPlayer>> players;
    for (const auto& file : files) {
        shown.push_back(std::make_unique<std::atomic<long>>(0));
        auto* count = shown.back().get();
        players.push_back(std::make_unique<VideoPlayer>(
            file, [count] { return static_cast<double>(count->load()) / 30; },
            [count] { ++*count; }));
        if (width > 0)
            players.back()->setPictureSize(width, height);
    }
    for (auto& player : players)
        player->play(0, 0);
    auto running = [&] {
        for (auto& player : players)
            if (!player->ended() && !player->error())
                return true;
        return false;
    };
    while (running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double wall = watch.wall();
    long frames = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (auto error = players[i]->error()) {
            std::fprintf(stderr, "players: %s\n", error->c_str());
            return 1;
        }
        frames += *shown[i] - 1;  // the last notification is the end, not a frame
    }
    std::string names;
    for (const auto& file : files)
        names += (names.empty() ? "" : " + ") + file.filename().string();
    if (width > 0)
        names += " at " + std::to_string(width) + "x" + std::to_string(height);
    std::printf(
        "players  %-34s %4ld frames  %6.1f ms/frame wall  %6.1f ms/frame cpu  "
        "%5.1f fps each  peak %ld MB\n",
        names.c_str(), frames, 1000 * wall * files.size() / frames,
        1000 * watch.processor() / frames, frames / wall / files.size(), peakMegabytes());
    return 0;
}

// Runs the event loop until `done` holds or `limit` seconds passed; false on time-out.
bool waitFor(const std::function<bool()>& done, double limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void settle(double seconds) {
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return timer.elapsed() > seconds * 1000; }, seconds + 1);
}

// A comparison of the two files in a 1200 × 760 window, shown, with both first frames drawn.
struct Comparison {
    VideoComparisonView view;
    VideoPlayersView* players;

    Comparison(const std::filesystem::path& original, const std::filesystem::path& copy)
        : view(original, copy), players(view.findChild<VideoPlayersView*>()) {
        view.resize(1200, 760);
        view.show();
    }

    bool ready() {
        return waitFor(
            [&] {
                return view.facts() && view.pair().isReady() &&
                       !players->originalFrame().isNull() && !players->copyFrame().isNull();
            },
            60);
    }

    std::string areaText() const {
        auto area = view.area();
        return std::to_string(int(area.width)) + "x" + std::to_string(int(area.height));
    }
};

// The best of five rounds of ten repaints: other work on the machine only ever adds time.
double repaintMilliseconds(VideoPlayersView& players) {
    players.repaint();  // the first paint after a change may set up caches
    double best = INFINITY;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 10; ++i)
            players.repaint();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6 / 10);
    }
    return best;
}

int paint(const std::filesystem::path& original, const std::filesystem::path& copy) {
    Comparison comparison(original, copy);
    if (!comparison.ready()) {
        std::fprintf(stderr, "paint: the comparison never showed both frames\n");
        return 1;
    }
    auto& view = comparison.view;
    auto report = [&](const char* layout) {
        settle(0.5);  // a changed layout may ask the players for other frames
        const auto& frame = comparison.players->originalFrame();
        std::printf(
            "paint    %-34s %-13s area %s, frames %dx%d  %6.2f ms/paint  "
            "dpr %.0f  peak %ld MB\n",
            (original.filename().string() + " + " + copy.filename().string()).c_str(), layout,
            comparison.areaText().c_str(), frame.width(), frame.height(),
            repaintMilliseconds(*comparison.players), comparison.players->devicePixelRatioF(),
            peakMegabytes());
    };
    report("divider");
    view.setMode(VideoComparisonLayout::Mode::sideBySide);
    report("side by side");
    view.setMode(VideoComparisonLayout::Mode::divider);
    view.toggleZoom();
    report("100 %");
    return 0;
}

// Plays the comparison for four seconds and counts the distinct frames the players view
// painted, with the main thread's share of the processor.
int play(const std::filesystem::path& original, const std::filesystem::path& copy) {
    Comparison comparison(original, copy);
    if (!comparison.ready()) {
        std::fprintf(stderr, "play: the comparison never showed both frames\n");
        return 1;
    }
    // Frames are told apart by a row of their pixels: the grain differs in every frame, and a
    // frame handed over again as a new image is not counted twice.
    struct PaintCounter : QObject {
        VideoPlayersView* players;
        QByteArray lastOriginal, lastCopy;
        long paints = 0, originals = 0, copies = 0;
        static long counts(QByteArray& last, const QImage& frame) {
            if (frame.isNull())
                return 0;
            const auto* row = frame.constScanLine(frame.height() / 2);
            QByteArray now(reinterpret_cast<const char*>(row), frame.bytesPerLine());
            return std::exchange(last, now) != now ? 1 : 0;
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::Paint)
                return false;
            ++paints;
            originals += counts(lastOriginal, players->originalFrame());
            copies += counts(lastCopy, players->copyFrame());
            return false;
        }
    } counter;
    counter.players = comparison.players;
    comparison.players->installEventFilter(&counter);
    constexpr double playing = 4.0;
    Stopwatch watch;
    comparison.view.playOrPause();
    settle(playing);
    double wall = watch.wall(), processor = watch.processor(), main = watch.mainThread();
    bool still = comparison.view.isPlaying();
    comparison.view.playOrPause();
    std::printf(
        "play     %-34s area %s  %5.1f + %5.1f frames/s painted (%ld paints)  "
        "cpu %3.0f %% (main thread %3.0f %%, %.1f ms per painted frame)  %s  "
        "peak %ld MB\n",
        (original.filename().string() + " + " + copy.filename().string()).c_str(),
        comparison.areaText().c_str(), counter.originals / wall, counter.copies / wall,
        counter.paints, 100 * processor / wall, 100 * main / wall,
        1000 * main / std::max(1L, counter.originals), still ? "playing" : "stopped",
        peakMegabytes());
    return 0;
}

// A file's player that counts the starts the pair asks of it.
class CountingPlayer final : public PairPlayer {
  public:
    explicit CountingPlayer(const std::filesystem::path& file) : file_(file, systemClock()) {}
    void onChange(std::function<void()> changed) override { file_.onChange(std::move(changed)); }
    void seek(double mediaTime, std::function<void()> done) override {
        file_.seek(mediaTime, std::move(done));
    }
    void play(double mediaTime, double at) override {
        ++starts;
        file_.play(mediaTime, at);
    }
    void pause() override { file_.pause(); }
    bool isPlaying() const override { return file_.isPlaying(); }
    bool ended() const override { return file_.ended(); }
    double currentTime() const override { return file_.currentTime(); }
    std::optional<std::string> error() const override { return file_.error(); }
    PlayerPicture picture() const override { return file_.picture(); }
    void setPictureSize(QSize size) override { file_.setPictureSize(size); }

    int starts = 0;

  private:
    FilePlayer file_;
};

// Plays the pair from its first frame until it stops by itself, as the comparison drives it
// (without sound), and reports the wall time and how many times both were started again.
int through(const std::filesystem::path& original, const std::filesystem::path& copy) {
    auto open = [](const std::filesystem::path& file) {
        return VideoSource::open(file, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    };
    auto a = open(original), b = open(copy);
    auto first = std::make_unique<CountingPlayer>(original);
    auto second = std::make_unique<CountingPlayer>(copy);
    auto *counted = first.get(), *countedCopy = second.get();
    VideoPair pair(std::move(first), std::move(second), systemClock());
    pair.setClock(VideoPairClock(a.trackStart, b.trackStart));
    double duration = std::min(a.trackEnd - a.trackStart, b.trackEnd - b.trackStart);
    pair.setTimeline(VideoTimeline(duration, b.probe.fps));
    pair.setPictureSizes(QSize(1120, 630), QSize(1120, 630));
    bool shown = waitFor([&] { return pair.isReady(); }, 60);
    pair.step(0);
    if (!shown || !waitFor([&] { return !pair.copyPicture().image.isNull(); }, 60)) {
        std::fprintf(stderr, "through: the pair never showed its first frames\n");
        return 1;
    }
    settle(0.5);
    Stopwatch watch;
    pair.play();
    bool ended = waitFor([&] { return !pair.isPlaying(); }, 120);
    double wall = watch.wall();
    std::printf("through  %-34s %5.1f s of %.1f s  %d + %d starts  %s  cpu %3.0f %%  peak %ld MB\n",
                (original.filename().string() + " + " + copy.filename().string()).c_str(), wall,
                duration, counted->starts, countedCopy->starts, ended ? "ended" : "timed out",
                100 * watch.processor() / wall, peakMegabytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Movies are opened first by the dev build's trial helper, as the application opens them.
    MovieTrial::tryWith("build/dev/root/Helpers/VeltrinMovieTrial");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "decode")
        return decodeOnly(args[1]);
    int width = 0, height = 0;
    if (args.size() >= 3 && args[0] == "players" &&
        std::sscanf(args[1].c_str(), "%dx%d", &width, &height) == 2)
        return playersFlatOut({args.begin() + 2, args.end()}, width, height);
    if (args.size() >= 2 && args[0] == "players")
        return playersFlatOut({args.begin() + 1, args.end()}, 0, 0);
    if (args.size() == 3 && args[0] == "through") {
        QCoreApplication application(argc, argv);
        return through(args[1], args[2]);
    }
    if (args.size() == 3 && (args[0] == "paint" || args[0] == "play")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Without a display or a sound server Qt warns; the lines here are the measurements.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        QApplication application(argc, argv);
        return args[0] == "paint" ? paint(args[1], args[2]) : play(args[1], args[2]);
    }
    std::fprintf(stderr, "usage: preview-playback decode|players|paint|play|through FILE [FILE]\n");
    return 2;
}
