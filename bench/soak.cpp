// Soak: a playlist of one-second clips played through by automatic advance
// on the real engine. Reports how many played and in what order, the gap
// from one clip's end to the next one's first picture, and the process's
// memory around clip 20 and around the last clip.
//
// Memory is the mean resident size over 20 clips (clips 11-30 and the last
// 20), each read as the clip becomes ready: the resident size swings by
// about 10 MB between neighbouring clips with no growth behind it, so two
// single readings can differ by the whole growth target.
//
// Usage: soak FOLDER   (FOLDER holds the clips, played in sorted order)

#include "app/vexlorin.h"
#include "bench/benchcommon.h"
#include "paths/drivemap.h"
#include "player/mpvplayer.h"
#include "playlist/playlist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QStringList expected;
    for (const QString& name : folder.entryList({QStringLiteral("*.avi")}, QDir::Files))
        expected << drives::fromNative(folder.absoluteFilePath(name));
    if (expected.isEmpty()) {
        std::fprintf(stderr, "soak: no clips in %s\n", argv[1]);
        return 2;
    }

    Vexlorin window(new MpvPlayer);
    window.show();
    Playlist* list = window.playlist();
    list->addPaths(expected);
    list->select(0);
    expected = list->items(); // the playlist's own order

    QElapsedTimer clock;
    clock.start();
    QStringList played;
    std::vector<double> gaps;
    qint64 endedAt = -1;
    std::vector<double> memoryKb; // at each clip's ready state

    MediaPlayer* player = window.ActiveMovie1;
    QObject::connect(player, &MediaPlayer::stateChange, [&](int from, int to) {
        if (from == 2 && to == 0)
            endedAt = clock.elapsed();
    });
    QObject::connect(player, &MediaPlayer::readyStateChange, [&](int state) {
        if (state != 4)
            return;
        if (endedAt >= 0)
            gaps.push_back(static_cast<double>(clock.elapsed() - endedAt));
        endedAt = -1;
        played << player->mediaPath();
        memoryKb.push_back(static_cast<double>(bench::residentKb()));
        if (played.size() == 1)
            QTimer::singleShot(0, &window, [&] { window.PlayPause->trigger(); });
    });
    QObject::connect(player, &MediaPlayer::error,
                     [&](int, const QString&, const QString& text, int) {
                         std::fprintf(stderr, "soak: error on %s: %s\n",
                                      qUtf8Printable(player->mediaPath()), qUtf8Printable(text));
                     });
    // Done when the last clip has ended (or nothing has happened for a while).
    QTimer watch;
    qint64 lastProgress = 0;
    int lastCount = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (played.size() != lastCount) {
            lastCount = static_cast<int>(played.size());
            lastProgress = clock.elapsed();
        }
        const bool finished = played.size() == expected.size() &&
                              player->playState() == MediaPlayer::Stopped && window.filestate == 2;
        if (finished || clock.elapsed() - lastProgress > 20000)
            app.quit();
    });
    watch.start(200);

    player->setMediaPath(list->itemText(0));
    app.exec();

    const bool inOrder = played == expected.mid(0, played.size());
    const double worst = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    // Mean resident size (kB) over clips [from, from + kWindow), counted from 1.
    constexpr int kWindow = 20;
    const auto meanKb = [&](std::size_t from) {
        if (from < 1 || from - 1 + kWindow > memoryKb.size())
            return -1.0;
        double sum = 0;
        for (std::size_t i = from - 1; i < from - 1 + kWindow; ++i)
            sum += memoryKb[i];
        return sum / kWindow;
    };
    const double memoryEarly = meanKb(11);
    const double memoryLate =
        memoryKb.size() >= 30 + kWindow ? meanKb(memoryKb.size() - kWindow + 1) : -1.0;
    const auto lastFrom = static_cast<long long>(memoryKb.size()) - kWindow + 1;
    std::printf("| soak figure | value | target |\n|---|---|---|\n");
    std::printf("| clips played | %lld of %lld | all |\n", static_cast<long long>(played.size()),
                static_cast<long long>(expected.size()));
    std::printf("| in playlist order | %s | yes |\n", inOrder ? "yes" : "no");
    std::printf("| advance gap, median | %.1f ms | under 100 ms |\n", bench::median(gaps));
    std::printf("| advance gap, worst | %.1f ms | |\n", worst);
    std::printf("| memory, clips 11-30 (mean) | %.1f MB | |\n", memoryEarly / 1024.0);
    std::printf("| memory, clips %lld-%lld (mean) | %.1f MB | |\n", lastFrom,
                static_cast<long long>(memoryKb.size()), memoryLate / 1024.0);
    const bool measured = memoryEarly > 0 && memoryLate > 0;
    std::printf("| growth | %.1f MB | under 10 MB |\n",
                measured ? (memoryLate - memoryEarly) / 1024.0 : std::nan(""));
    const bool ok = played.size() == expected.size() && inOrder && bench::median(gaps) < 100 &&
                    measured && (memoryLate - memoryEarly) < 10 * 1024;
    return ok ? 0 : 1;
}
