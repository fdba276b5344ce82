// Time to picture: from writing the media path to the first picture shown.
//
// Ours: the main window with the real player component on its OpenGL
// picture path, as the bare side draws; from writing the player's media
// path to its ready-state change to 4 (reported once the first picture has
// been drawn).
// Bare: libmpv with the same options and the same render API in a plain
// QOpenGLWindow (the picture's own kind of surface) of the same size, in the same process; from
// loadfile (paused, as ours) to the first MPV_EVENT_PLAYBACK_RESTART, and, for information, to the
// end of the first paint after it.
//
// Each measurement gets a fresh window and engine; the two sides alternate,
// after one warm-up pair that is not counted.
//
// Usage: bench_picture CLIP [RUNS]
// Prints "ours MS", "bare MS", "bare_drawn MS" (medians) and the samples.

#include "app/vexlorin.h"
#include "bench/benchcommon.h"
#include "paths/drivemap.h"
#include "picture/glrender.h"
#include "picture/picturepath.h"
#include "player/mpvoptions.h"
#include "player/mpvplayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOpenGLWindow>
#include <QTimer>
#include <mpv/client.h>
#include <mpv/render.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Generous bound on any one wait (ms); nothing here should come near it.
constexpr int kWaitLimitMs = 20000;
// Settling time after a window is shown and before the clock starts (ms).
constexpr int kSettleMs = 300;

QElapsedTimer g_clock;

double nowMs()
{
    return static_cast<double>(g_clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until done() holds; false after timeoutMs.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitLimitMs)
{
    // Wakes the loop now and then, so the bound holds when nothing happens.
    QTimer tick;
    tick.start(20);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle()
{
    QElapsedTimer t;
    t.start();
    waitUntil([&] { return t.elapsed() >= kSettleMs; });
}

// libmpv alone: the player's options, its render API set-up, nothing else.
class BareView final : public QOpenGLWindow {
public:
    BareView()
    {
        m_mpv = mpv_create();
        if (!m_mpv)
            throw std::runtime_error("mpv_create failed");
        for (const mpvopt::Option& option : mpvopt::kOptions)
            mpv_set_option_string(m_mpv, option.name, option.value);
        if (mpv_initialize(m_mpv) < 0)
            throw std::runtime_error("mpv_initialize failed");
        mpv_set_wakeup_callback(
            m_mpv,
            [](void* self) {
                auto* view = static_cast<BareView*>(self);
                QMetaObject::invokeMethod(
                    view, [view] { view->drain(); }, Qt::QueuedConnection);
            },
            this);
    }
    ~BareView() override
    {
        makeCurrent();
        if (m_render)
            mpv_render_context_free(m_render);
        doneCurrent();
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
    }

    bool hasRenderContext() const { return m_render != nullptr; }

    void load(const QByteArray& nativePath)
    {
        int yes = 1;
        mpv_set_property_async(m_mpv, 0, mpvopt::kPause, MPV_FORMAT_FLAG, &yes);
        const char* cmd[] = {"loadfile", nativePath.constData(), "replace", nullptr};
        mpv_command_async(m_mpv, 0, cmd);
    }

    double restartAt = -1; // ms on g_clock
    double drawnAt = -1;

protected:
    void initializeGL() override
    {
        // The program's own parameters (glrender.h), so that only the
        // view around the renderer differs.
        if (glrender::create(m_mpv, &m_render) < 0)
            return;
        mpv_render_context_set_update_callback(
            m_render,
            [](void* self) {
                auto* view = static_cast<BareView*>(self);
                QMetaObject::invokeMethod(
                    view, [view] { view->update(); }, Qt::QueuedConnection);
            },
            this);
    }
    void paintGL() override
    {
        if (!m_render)
            return;
        const qreal ratio = devicePixelRatio();
        // Waits for the frame's time, as a bare view built on the engine's
        // defaults does.
        glrender::draw(m_render, static_cast<int>(defaultFramebufferObject()),
                       QSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio)),
                       true);
        if (restartAt >= 0 && drawnAt < 0)
            drawnAt = nowMs();
    }

private:
    void drain()
    {
        while (true) {
            const mpv_event* event = mpv_wait_event(m_mpv, 0);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && restartAt < 0) {
                restartAt = nowMs();
                update();
            }
        }
    }

    mpv_handle* m_mpv = nullptr;
    mpv_render_context* m_render = nullptr;
};

// One measurement of ours; also gives the player's size at open (pixels).
double measureOurs(const QString& clip, QSize* playerSize)
{
    auto* player = new MpvPlayer;
    double readyAt = -1;
    // Connected before the window's own handlers, so window fitting on the
    // ready state is not counted.
    QObject::connect(player, &MediaPlayer::readyStateChange, [&](int state) {
        if (state == MediaPlayer::Complete && readyAt < 0)
            readyAt = nowMs();
    });
    bool failed = false;
    QObject::connect(player, &MediaPlayer::error,
                     [&](int, const QString&, const QString& text, int) {
                         std::fprintf(stderr, "bench_picture: error: %s\n", qUtf8Printable(text));
                         failed = true;
                     });
    Vexlorin window(player);
    window.show();
    settle();
    if (playerSize)
        *playerSize = player->size();
    const double start = nowMs();
    player->setMediaPath(drives::fromNative(clip));
    if (!waitUntil([&] { return readyAt >= 0 || failed; }) || failed)
        return -1;
    return readyAt - start;
}

// One measurement of bare libmpv: {to first restart, to first paint after it}.
std::pair<double, double> measureBare(const QString& clip, QSize size)
{
    BareView view;
    view.resize(size);
    view.show();
    if (!waitUntil([&] { return view.hasRenderContext(); }))
        return {-1, -1};
    settle();
    const QByteArray native = QFile::encodeName(clip);
    const double start = nowMs();
    view.load(native);
    if (!waitUntil([&] { return view.drawnAt >= 0; }))
        return {-1, -1};
    return {view.restartAt - start, view.drawnAt - start};
}

void printSamples(const char* name, const std::vector<double>& v)
{
    std::fprintf(stderr, "bench_picture: %s samples (ms):", name);
    for (double x : v)
        std::fprintf(stderr, " %.1f", x);
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char** argv)
{
    bench::Sandbox sandbox;
    QApplication app(argc, argv);
    // libmpv needs C number formatting; QApplication has just set the user's.
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_picture CLIP [RUNS]\n");
        return 2;
    }
    // Both sides draw through OpenGL, so that they differ only in the
    // player's own work. (The software path's wait, process start to the
    // picture on screen, bench/run times from outside.)
    picturepath::force(PicturePath::OpenGL);
    const QString clip = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    g_clock.start();

    std::vector<double> ours, bare, bareDrawn;
    QSize size;
    for (int round = -1; round < runs; ++round) {
        const double o = measureOurs(clip, &size);
        const auto [b, bd] = measureBare(clip, size);
        if (o < 0 || b < 0) {
            std::fprintf(stderr, "bench_picture: the clip did not open\n");
            return 1;
        }
        if (round < 0)
            continue; // warm-up: libraries, file cache, shader compilation
        ours.push_back(o);
        bare.push_back(b);
        bareDrawn.push_back(bd);
    }
    printSamples("ours", ours);
    printSamples("bare", bare);
    printSamples("bare_drawn", bareDrawn);
    std::printf("ours %.1f\nbare %.1f\nbare_drawn %.1f\n", bench::median(ours), bench::median(bare),
                bench::median(bareDrawn));
    return 0;
}
