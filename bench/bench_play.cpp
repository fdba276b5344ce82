// Playback through the real main window: opens CLIP as the playlist's OK
// does, starts it with Play/Pause once it is ready, and quits when it has
// played to its end. Run under /usr/bin/time for CPU seconds and peak
// memory. At the end prints the engine's dropped-frame counts:
//   drops VO_DROPPED DECODER_DROPPED
// (mpv's "frame-drop-count" and "decoder-frame-drop-count").
//
// Usage: bench_play CLIP
// Exit status 0 when the clip played to its end, 1 otherwise.

#include "app/vexlorin.h"
#include "bench/benchcommon.h"
#include "platform/drivemap.h"
#include "platform/mpvplayer.h"
#include "playlist/playlist.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <mpv/client.h>

#include <dlfcn.h>

#include <clocale>
#include <cstdint>
#include <cstdio>

namespace {

// The player keeps its engine handle to itself; the benchmark reads the
// engine's counters through the handle it sees being created.
mpv_handle* g_engine = nullptr;

// Bound on the whole run (ms): the clip is 10 s long.
constexpr int kLimitMs = 60000;

std::int64_t readCount(const char* name)
{
    std::int64_t value = -1;
    if (!g_engine || mpv_get_property(g_engine, name, MPV_FORMAT_INT64, &value) < 0)
        return -1;
    return value;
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
    QApplication app(argc, argv);
    // libmpv needs C number formatting; QApplication has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_play CLIP\n");
        return 2;
    }
    const QString clip =
        drives::fromNative(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());

    Vexlorin window(new MpvPlayer);
    window.show();
    MediaPlayer* player = window.ActiveMovie1;
    Playlist* list = window.playlist();
    list->addPaths({clip});
    list->select(0);

    bool ended = false;
    std::int64_t voDropped = -1;
    std::int64_t decoderDropped = -1;
    QObject::connect(player, &MediaPlayer::readyStateChange, &window, [&](int state) {
        if (state == MediaPlayer::Complete && window.filestate == 0)
            QTimer::singleShot(0, &window, [&] { window.PlayPause->trigger(); });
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
    QTimer::singleShot(kLimitMs, &app, [&] {
        std::fprintf(stderr, "bench_play: did not end within %d ms\n", kLimitMs);
        app.quit();
    });

    player->setMediaPath(list->itemText(0));
    app.exec();
    std::printf("drops %lld %lld\n", static_cast<long long>(voDropped),
                static_cast<long long>(decoderDropped));
    return ended ? 0 : 1;
}
