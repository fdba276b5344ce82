// Seeded mutation loop: byte-flipped copies of the media fixtures, each
// opened in the real player component inside the main window and, when it
// opens, played for a moment. The same seed gives the same copies.
//
// Usage: mutate FIXTURES OUTDIR [COUNT [SEED [PLAY_MS]]]
//   defaults: 300 copies, seed 1, 300 ms of play
// Prints "mutate COUNT OPENED ERRORED TIMEDOUT CAPTION_OK SEED" on stdout
// and exits 0 when every copy either opened or failed with an error, in
// time, with the error in the caption. A hang of the event loop ends the
// process with status 3 and names the copy; a crash shows in the exit
// status, and the last "mutate: opening" line on stderr names the copy.

#include "app/vexlorin.h"
#include "bench/benchcommon.h"
#include "paths/drivemap.h"
#include "player/mpvplayer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

namespace {

// The fixtures that play; the broken ones and the random bytes (different
// every time they are made) are left out.
const char* const kSources[] = {
    "clip.wmv",   "clip.asf",   "clip.avi",     "clip.mpg",         "clip.mpv",
    "clip.mov",   "ten.avi",    "part1.avi",    "audio.mpg",        "wide.avi",
    "resize.mpg", "narrow.avi", "turned90.mov", "turned90-odd.mov", "turned270-256.mov"};
// The most bytes flipped in one copy.
constexpr std::uint64_t kMaxFlips = 32;
// How far the header region of a file reaches (bytes).
constexpr qsizetype kHeaderBytes = 4096;
// Bound on one copy's open (ms): past the player's own open timeout.
constexpr int kOpenLimitMs = MpvPlayer::kOpenTimeoutMs + 5000;
// The event loop not answering for this long counts as a hang (ms).
constexpr int kHangMs = 10000;

std::atomic<std::int64_t> g_heartbeat{0}; // ms since start, written by the GUI thread
std::atomic<bool> g_done{false};
QByteArray g_current; // the copy being opened, for the hang report

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Makes the copies; returns their native paths in order.
QStringList makeCopies(const QDir& fixtures, const QDir& out, int count, std::uint64_t seed)
{
    QList<QByteArray> sources;
    QStringList names;
    for (const char* name : kSources) {
        QFile file(fixtures.filePath(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
            sources << file.readAll();
            names << QLatin1String(name);
        }
    }
    QStringList copies;
    if (sources.isEmpty())
        return copies;
    // mt19937_64's sequence is fixed by the standard; plain modulo keeps the
    // choices the same on every library (the distributions are not).
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count; ++i) {
        const auto pick = static_cast<int>(rng() % static_cast<std::uint64_t>(sources.size()));
        QByteArray bytes = sources[pick];
        const std::uint64_t flips = 1 + rng() % kMaxFlips;
        // Every other copy has its flips in the headers, where formats are
        // recognised and streams described; the rest anywhere in the file.
        const bool headers = rng() % 2 == 0;
        const auto span = static_cast<std::uint64_t>(
            headers ? std::min<qsizetype>(bytes.size(), kHeaderBytes) : bytes.size());
        for (std::uint64_t f = 0; f < flips; ++f) {
            const auto at = static_cast<qsizetype>(rng() % span);
            bytes[at] = static_cast<char>(bytes[at] ^ static_cast<char>(1 + rng() % 255));
        }
        const QString path =
            out.filePath(QStringLiteral("m%1_%2").arg(i, 4, 10, QLatin1Char('0')).arg(names[pick]));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            return {};
        copies << path;
    }
    return copies;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Sandbox sandbox;
    QApplication app(argc, argv);
    // libmpv needs C number formatting; QApplication has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 3) {
        std::fprintf(stderr, "usage: mutate FIXTURES OUTDIR [COUNT [SEED [PLAY_MS]]]\n");
        return 2;
    }
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 300;
    const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    const int playMs = argc > 5 ? std::max(0, std::atoi(argv[5])) : 300;
    const QDir fixtures(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(QString::fromLocal8Bit(argv[2]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QStringList copies = makeCopies(fixtures, out, count, seed);
    if (copies.isEmpty()) {
        std::fprintf(stderr, "mutate: no fixtures in %s, or cannot write to %s\n", argv[1],
                     argv[2]);
        return 2;
    }

    // Watches the GUI thread from outside: a hang inside the engine or the
    // window would stop every timer, so it cannot be seen from within.
    const std::int64_t start = steadyMs();
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { g_heartbeat = steadyMs() - start; });
    heartbeat.start(100);
    std::thread watchdog([start] {
        while (!g_done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!g_done && steadyMs() - start - g_heartbeat > kHangMs) {
                std::fprintf(stderr, "mutate: HANG: the event loop stopped answering on %s\n",
                             g_current.constData());
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    });

    Vexlorin window(new MpvPlayer);
    window.show();
    MediaPlayer* player = window.ActiveMovie1;

    int opened = 0, errored = 0, timedOut = 0, captionOk = 0;
    bool gotReady = false, gotError = false;
    QObject::connect(player, &MediaPlayer::readyStateChange, [&](int state) {
        if (state == MediaPlayer::Complete)
            gotReady = true;
    });
    QObject::connect(player, &MediaPlayer::error,
                     [&](int, const QString&, const QString&, int) { gotError = true; });
    // Runs the event loop until done() holds or limitMs has passed.
    const auto runFor = [&](int limitMs, const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
    };

    for (const QString& path : copies) {
        g_current = QFile::encodeName(path);
        std::fprintf(stderr, "mutate: opening %s\n", g_current.constData());
        gotReady = gotError = false;
        player->setMediaPath(drives::fromNative(path));
        runFor(kOpenLimitMs, [&] { return gotReady || gotError; });
        if (gotReady) {
            ++opened;
            // The window may have started it already (Play was wanted before).
            if (player->playState() != MediaPlayer::Running)
                window.PlayPause->trigger();
            runFor(playMs, [&] { return gotError; });
        }
        if (gotError) {
            ++errored;
            if (window.windowTitle() == QStringLiteral("File Error: ") + QFileInfo(path).fileName())
                ++captionOk;
        }
        if (!gotReady && !gotError) {
            ++timedOut;
            std::fprintf(stderr, "mutate: TIMEOUT: %s neither opened nor failed\n",
                         g_current.constData());
        }
    }
    g_done = true;
    watchdog.join();
    std::printf("mutate %lld %d %d %d %d %llu\n", static_cast<long long>(copies.size()), opened,
                errored, timedOut, captionOk, static_cast<unsigned long long>(seed));
    const bool ok = timedOut == 0 && captionOk == errored;
    return ok ? 0 : 1;
}
