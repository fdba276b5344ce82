// Playback through the real main window: opens CLIP as the playlist's OK
// does, starts it with Play/Pause once it is ready, and quits when it has
// played to its end. Run under /usr/bin/time for CPU seconds and peak
// memory. Prints the picture path the player takes, and at the end the
// engine's dropped-frame counts (mpv's "frame-drop-count" and
// "decoder-frame-drop-count", -1 when unreadable):
//   path opengl|software
//   drops VO_DROPPED DECODER_DROPPED
//   latency WORST_MS   (the event loop's worst lateness while playing, from
//                       the clip's second second on; -1 when it never got there)
//   pace SHOWN SKIPPED MEDIAN_MS P99_MS
//                      (from the picture itself: new frames put with a time
//                       to keep, frames converted but never put, and how
//                       late the frames put went to the screen against the
//                       engine's times for them)
//
// Usage: bench_play [--path=opengl|software] [--zoom=200 | --fullscreen]
//                   [--zoom-at=SECONDS] CLIP
//   --path        the picture path (otherwise the player's own choice)
//   --zoom=200    View > 200% before Play/Pause, as a person would (F4)
//   --fullscreen  View > Enter FullScreenMode right after Play/Pause
//   --zoom-at     View > 200% once the clip has played this long, and
//                 "zoom MS" on stderr then (CLOCK_MONOTONIC, ms), as
//                 frametimes --changes times the screen
// Gives up after three times the clip's length and 20 s more.
// Exit status 0 when the clip played to its end, 1 otherwise, 2 on a usage
// error.

#include "app/vexlorin.h"
#include "bench/benchcommon.h"
#include "desktop/sessionbus.h"
#include "paths/drivemap.h"
#include "picture/mpvpicture.h"
#include "picture/picturepath.h"
#include "player/mpvplayer.h"
#include "playlist/playlist.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>
#include <mpv/client.h>

#include <dlfcn.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace {

// The player keeps its engine handle to itself; the benchmark reads the
// engine's counters through the handle it sees being created.
mpv_handle* g_engine = nullptr;

// Bound on opening the clip (ms); the player gives up sooner by itself.
constexpr int kOpenLimitMs = 60000;
// Bound on playing, once the clip's length is known: its length this many
// times, and a fixed margin for opening and closing (ms).
constexpr double kLengthTimes = 3;
constexpr int kLimitMarginMs = 20000;
// How often the event loop's lateness is sampled while playing (ms), from
// how far into the clip (s).
constexpr int kProbeMs = 10;
constexpr double kSettleSeconds = 1.0;

struct Options {
    std::optional<PicturePath> path;
    bool zoom200 = false;
    bool fullScreen = false;
    double zoomAt = -1;
    const char* clip = nullptr;
};

bool parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--path=opengl") == 0)
            options->path = PicturePath::OpenGL;
        else if (std::strcmp(arg, "--path=software") == 0)
            options->path = PicturePath::Software;
        else if (std::strcmp(arg, "--zoom=200") == 0)
            options->zoom200 = true;
        else if (std::strcmp(arg, "--fullscreen") == 0)
            options->fullScreen = true;
        else if (std::strncmp(arg, "--zoom-at=", 10) == 0 && std::atof(arg + 10) > 0)
            options->zoomAt = std::atof(arg + 10);
        else if (arg[0] != '-' && !options->clip)
            options->clip = arg;
        else
            return false;
    }
    return options->clip && !(options->zoom200 && options->fullScreen);
}

std::int64_t readCount(const char* name)
{
    std::int64_t value = -1;
    if (!g_engine || mpv_get_property(g_engine, name, MPV_FORMAT_INT64, &value) < 0)
        return -1;
    return value;
}

// The player's picture: a window of its own among the application's.
const MpvPicture* findPicture()
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (const auto* picture = qobject_cast<const MpvPicture*>(window))
            return picture;
    }
    return nullptr;
}

} // namespace

// Stands in for libmpv's mpv_create (this executable's definition wins at
// link time) and hands over to the real one, keeping the handle.
extern "C" mpv_handle* mpv_create(void)
{
    using Create = mpv_handle* (*)();
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "mpv_create"));
    mpv_handle* handle = real ? real() : nullptr;
    if (!g_engine)
        g_engine = handle;
    return handle;
}

int main(int argc, char** argv)
{
    bench::Sandbox sandbox;
    // As the program's own start: no session bus started for it, and the
    // picture path asked about while the toolkit starts.
    sessionbus::preventAutolaunch();
    picturepath::beginProbe();
    QApplication app(argc, argv);
    // libmpv needs C number formatting; QApplication has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: bench_play [--path=opengl|software] "
                             "[--zoom=200 | --fullscreen] [--zoom-at=SECONDS] CLIP\n");
        return 2;
    }
    if (options.path)
        picturepath::force(*options.path);
    std::printf("path %s\n", picturepath::name(picturepath::chosen()));
    std::fflush(stdout);
    const QString clip =
        drives::fromNative(QFileInfo(QString::fromLocal8Bit(options.clip)).absoluteFilePath());

    Vexlorin window(new MpvPlayer);
    window.show();
    MediaPlayer* player = window.ActiveMovie1;
    Playlist* list = window.playlist();
    list->addPaths({clip});
    list->select(0);

    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &app, [&] {
        std::fprintf(stderr, "bench_play: did not end within %d ms\n", limit.interval());
        app.quit();
    });
    limit.start(kOpenLimitMs);

    // How late the event loop answers while the clip plays, after its first
    // second (which holds the switch to full screen and the first pictures):
    // a precise timer every kProbeMs, and the most it ever came after its
    // time (ms).
    QTimer responsiveness;
    responsiveness.setTimerType(Qt::PreciseTimer);
    responsiveness.setInterval(kProbeMs);
    QElapsedTimer sinceLast;
    double worstLateMs = -1.0;
    QObject::connect(&responsiveness, &QTimer::timeout, &app, [&] {
        if (player->playState() == MediaPlayer::Running && player->position() >= kSettleSeconds &&
            sinceLast.isValid())
            worstLateMs = std::max(worstLateMs, sinceLast.nsecsElapsed() / 1e6 - kProbeMs);
        sinceLast.start();
        if (options.zoomAt > 0 && player->playState() == MediaPlayer::Running &&
            player->position() >= options.zoomAt) {
            options.zoomAt = -1;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "zoom %.3f\n",
                         static_cast<double>(now.tv_sec) * 1e3 +
                             static_cast<double>(now.tv_nsec) / 1e6);
            window.TwoHundred->trigger();
        }
    });
    responsiveness.start();

    bool ended = false;
    std::int64_t voDropped = -1;
    std::int64_t decoderDropped = -1;
    QObject::connect(player, &MediaPlayer::readyStateChange, &window, [&](int state) {
        if (state != MediaPlayer::Complete || window.filestate != Vexlorin::kNothingAsked)
            return;
        limit.start(static_cast<int>(player->duration() * kLengthTimes * 1000) + kLimitMarginMs);
        QTimer::singleShot(0, &window, [&] {
            if (options.zoom200)
                window.TwoHundred->trigger();
            window.PlayPause->trigger();
            if (options.fullScreen)
                window.FullScreen->trigger();
        });
    });
    QObject::connect(player, &MediaPlayer::stateChange, &window, [&](int from, int to) {
        if (from == MediaPlayer::Running && to == MediaPlayer::Stopped) {
            ended = true;
            voDropped = readCount("frame-drop-count");
            decoderDropped = readCount("decoder-frame-drop-count");
            app.quit();
        }
    });
    QObject::connect(player, &MediaPlayer::error, &window,
                     [&](int, const QString&, const QString& text, int) {
                         std::fprintf(stderr, "bench_play: error: %s\n", qUtf8Printable(text));
                         app.quit();
                     });
    player->setMediaPath(list->itemText(0));
    app.exec();
    std::printf("drops %lld %lld\n", static_cast<long long>(voDropped),
                static_cast<long long>(decoderDropped));
    std::printf("latency %.1f\n", worstLateMs);
    if (const auto* picture = findPicture()) {
        const PaceRecord::Summary pace = picture->pace();
        std::printf("pace %lld %lld %.2f %.2f\n", static_cast<long long>(pace.shown),
                    static_cast<long long>(pace.skipped), pace.medianMs, pace.p99Ms);
    }
    return ended ? 0 : 1;
}
