// The desktop's media controls under load, on a private session bus: the
// cost of a Metadata read against a trivial one (CanControl), each asked
// one after another by a client on a thread of its own; and how long the
// window keeps the user waiting while bursts of 10,000 reads and 10,000
// commands arrive (the longest gap between turns of its event loop). The
// commands go to the real engine playing the file given, if one is.
// Prints a table; exits with 1 when a target is missed.
//
// Targets: a Metadata read within 1.5 times a trivial one; the window
// answers within 100 ms through every burst.
//
// Usage: bench_mpris [video file]

#include "app/mpris.h"
#include "app/vexlorin.h"
#include "bench/benchcommon.h"
#include "desktop/sessionbus.h"
#include "player/mpvplayer.h"
#include "playlist/playlist.h"
#include "tests/privatebus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kReads = 2000;
constexpr int kRounds = 5;
constexpr int kBurst = 10000;
constexpr double kLimitRatio = 1.5;
constexpr double kAnswerLimitMs = 100.0;
constexpr int kWaitMs = 60000;

const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

QDBusMessage getProperty(const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        Mpris::kServiceName, Mpris::kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kPlayer << name;
    return get;
}

// Runs `client` on a thread with a bus connection of its own while the GUI
// thread goes on with its event loop; returns the longest gap between
// turns of that loop (ms).
double whileWindowRuns(const std::function<void(QDBusConnection&)>& client)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        QDBusConnection bus = QDBusConnection::connectToBus(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("bench"));
        client(bus);
        done = true;
    });
    QElapsedTimer turn;
    turn.start();
    double longest = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        turn.restart();
    });
    beat.start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    beat.stop();
    worker.join();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    return longest;
}

// Microseconds per read of `property`, `kReads` in a row.
double readCostUs(const QString& property)
{
    double us = 0;
    whileWindowRuns([&](QDBusConnection& bus) {
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < kReads; ++k)
            bus.call(getProperty(property), QDBus::Block, kWaitMs);
        us = double(t.nsecsElapsed()) / 1e3 / kReads;
    });
    return us;
}

// The longest the window waited while `count` calls were sent at once.
double burstGapMs(const std::function<QDBusMessage(int)>& message)
{
    return whileWindowRuns([&](QDBusConnection& bus) {
        std::vector<QDBusPendingCall> pending;
        pending.reserve(kBurst);
        for (int k = 0; k < kBurst; ++k)
            pending.push_back(bus.asyncCall(message(k), kWaitMs));
        for (QDBusPendingCall& call : pending)
            call.waitForFinished();
    });
}

} // namespace

int main(int argc, char** argv)
{
    bench::Sandbox sandbox;
    QTemporaryDir busFolder;
    testenv::PrivateBus bus(busFolder.path());
    if (!sandbox.isValid() || bus.address().isEmpty()) {
        std::fprintf(stderr, "bench_mpris: no private folder or session bus\n");
        return 2;
    }
    bus.useAsSessionBus();
    QApplication app(argc, argv);
    sessionbus::connectNow();
    std::setlocale(LC_NUMERIC, "C");

    Vexlorin window(new MpvPlayer);
    auto* mpris = new Mpris(&window);
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (mpris->serviceName().isEmpty() && wait.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QString video = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!video.isEmpty()) {
        window.playlist()->addPath(video);
        window.playlist()->select(0);
        window.ActiveMovie1->setMediaPath(window.playlist()->itemText(0));
        while (window.ActiveMovie1->readyState() != MediaPlayer::Complete &&
               wait.elapsed() < kWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.PlayPause->trigger();
    } else {
        // A name to convert for every read, as with a file open.
        window.ActiveMovie1->setMediaPath(QStringLiteral("c:\\Videos\\clip.avi"));
    }

    std::vector<double> trivial, metadata, ratio;
    for (int round = 0; round < kRounds; ++round) {
        trivial.push_back(readCostUs(QStringLiteral("CanControl")));
        metadata.push_back(readCostUs(QStringLiteral("Metadata")));
        ratio.push_back(metadata.back() / trivial.back());
    }
    const double reads = burstGapMs([](int k) {
        return getProperty(k % 2 ? QStringLiteral("Metadata") : QStringLiteral("Position"));
    });
    const QStringList methods{"Next", "Previous", "PlayPause", "Stop", "Play"};
    std::mt19937 random(1);
    const double commands = burstGapMs([&](int) {
        return QDBusMessage::createMethodCall(Mpris::kServiceName, Mpris::kObjectPath, kPlayer,
                                              methods.at(int(random() % 5)));
    });

    const double r = bench::median(ratio);
    std::printf("%-44s %10s %10s %8s\n", "media controls", "measured", "target", "met");
    std::printf("%-44s %8.1f us %10s %8s\n", "CanControl read", bench::median(trivial), "", "");
    std::printf("%-44s %8.1f us %10s %8s\n", "Metadata read", bench::median(metadata), "", "");
    std::printf("%-44s %10.2f %10.1f %8s\n", "Metadata / CanControl", r, kLimitRatio,
                r <= kLimitRatio ? "yes" : "NO");
    std::printf("%-44s %7.1f ms %7.0f ms %8s\n", "longest wait, 10,000 reads", reads,
                kAnswerLimitMs, reads <= kAnswerLimitMs ? "yes" : "NO");
    std::printf("%-44s %7.1f ms %7.0f ms %8s\n",
                video.isEmpty() ? "longest wait, 10,000 commands (no file)"
                                : "longest wait, 10,000 commands (playing)",
                commands, kAnswerLimitMs, commands <= kAnswerLimitMs ? "yes" : "NO");
    const bool met = r <= kLimitRatio && reads <= kAnswerLimitMs && commands <= kAnswerLimitMs;
    return met ? 0 : 1;
}
