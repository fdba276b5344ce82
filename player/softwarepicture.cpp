#include "player/softwarepicture.h"

#include <QPainter>
#include <mpv/render.h>

#include <pthread.h>

#include <cstring>
#include <utility>

namespace {

// The engine's name for QImage::Format_RGB32 as it lies in memory: one
// 32-bit word per pixel, 0xffRRGGBB.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
char kRgb32[] = "bgr0";
#else
char kRgb32[] = "0rgb";
#endif

// Whether the engine's pixels can be copied as they are into `image`, the
// store of a window that is `opaque`: 32-bit pixels laid out as the
// engine's format. The toolkit gives an opaque window the
// premultiplied-alpha version of it, for faster painting; the display
// ignores the fourth byte there, which the engine leaves undefined.
bool takesEngineFormat(const QImage& image, bool opaque)
{
    return image.format() == QImage::Format_RGB32 ||
           (opaque && image.format() == QImage::Format_ARGB32_Premultiplied);
}

} // namespace

SoftwarePicture::SoftwarePicture(mpv_handle* mpv)
    : MpvPicture(mpv, PicturePath::Software), m_store(this)
{
    setSurfaceType(QWindow::RasterSurface);
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // The engine's updates wake the converter; the GUI thread never hears
    // of them.
    if (createRenderContext(params, &SoftwarePicture::onEngineUpdate, this))
        m_converter = std::thread([this] { convertLoop(); });
}

SoftwarePicture::~SoftwarePicture()
{
    if (m_converter.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_converter.join();
    }
    // On the GUI thread, the converter gone. Until the engine's callback is
    // removed here, it may still come: it touches only the mutex and flags,
    // which are destroyed after this.
    freeRenderContext();
}

void SoftwarePicture::setConversionHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

void SoftwarePicture::onEngineUpdate(void* self)
{
    auto* picture = static_cast<SoftwarePicture*>(self);
    {
        std::lock_guard<std::mutex> lock(picture->m_mutex);
        picture->m_engineUpdated = true;
    }
    picture->m_wake.notify_one();
}

void SoftwarePicture::convertLoop()
{
    // Named, so that a profile or a debugger tells it from the GUI thread.
    pthread_setname_np(pthread_self(), "picture-convert");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_engineUpdated || m_redraw; });
        if (m_quit)
            return;
        const bool updated = std::exchange(m_engineUpdated, false);
        bool wanted = std::exchange(m_redraw, false);
        const bool shows = m_exposed && !m_blank && !m_pixels.isEmpty();
        const QSize pixels = m_pixels;
        const quint64 epoch = m_blankEpoch;
        QImage target = std::exchange(m_spare, QImage());
        const std::function<void()> hook = m_hook;
        lock.unlock();

        // Asked after every update, as the engine asks of the thread that
        // renders, whether the picture is shown or not.
        if (updated && (mpv_render_context_update(renderContext()) & MPV_RENDER_UPDATE_FRAME))
            wanted = true;
        const bool converts = wanted && shows;
        if (converts) {
            if (target.size() != pixels)
                target = QImage(pixels, QImage::Format_RGB32);
            if (hook)
                hook();
            convert(target);
        }

        lock.lock();
        if (!converts) {
            if (m_spare.isNull())
                m_spare = std::move(target);
            continue;
        }
        // A picture the GUI thread has not taken yet is superseded: its image
        // is the next one converted into.
        if (!m_ready.image.isNull() && m_spare.isNull())
            m_spare = std::move(m_ready.image);
        m_ready = {std::move(target), epoch};
        if (!std::exchange(m_presentQueued, true))
            QMetaObject::invokeMethod(
                this, [this] { present(); }, Qt::QueuedConnection);
    }
}

void SoftwarePicture::convert(QImage& target)
{
    int size[2] = {target.width(), target.height()};
    size_t stride = static_cast<size_t>(target.bytesPerLine());
    // Converted as soon as the engine announces the frame, not at its
    // display time: a resize or an exposure meanwhile is drawn at once.
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, kRgb32},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, target.bits()},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(renderContext(), params) < 0)
        target.fill(Qt::black);
}

void SoftwarePicture::draw()
{
    if (size().isEmpty())
        return;
    const bool blank = isBlank();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (blank != m_blank) {
            m_blank = blank;
            ++m_blankEpoch;
        }
        m_exposed = true;
        m_pixels = size() * devicePixelRatio();
        m_redraw = m_redraw || !blank;
    }
    if (blank)
        paintBlack();
    else
        m_wake.notify_one();
}

void SoftwarePicture::present()
{
    Converted converted;
    quint64 epoch = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_presentQueued = false;
        converted = std::exchange(m_ready, Converted());
        epoch = m_blankEpoch;
    }
    if (converted.image.isNull())
        return;
    const QRect all(QPoint(0, 0), size());
    // Only a picture of the window's current size, asked for since the last
    // change to or from blank, is shown: never a stretched or stale one.
    const bool shows = isExposed() && !isBlank() && converted.epoch == epoch &&
                       converted.image.size() == all.size() * devicePixelRatio();
    if (shows) {
        if (m_store.size() != all.size())
            m_store.resize(all.size());
        m_store.beginPaint(all);
        QPaintDevice* device = m_store.paintDevice();
        auto* image =
            device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        const QImage& from = converted.image;
        if (image && image->size() == from.size() &&
            takesEngineFormat(*image, !format().hasAlpha())) {
            const size_t line = static_cast<size_t>(from.width()) * 4;
            for (int y = 0; y < from.height(); ++y)
                std::memcpy(image->scanLine(y), from.constScanLine(y), line);
        } else {
            QPainter(device).drawImage(all, from);
        }
        m_store.endPaint();
        m_store.flush(all);
        m_drawn = all.size();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.isNull())
            m_spare = std::move(converted.image);
    }
    if (shows)
        Q_EMIT frameDrawn();
    else if (isExposed() && !isBlank())
        draw(); // the window changed size meanwhile: convert at the new size
}

void SoftwarePicture::paintBlack()
{
    const QRect all(QPoint(0, 0), size());
    if (m_store.size() != all.size())
        m_store.resize(all.size());
    m_store.beginPaint(all);
    QPainter(m_store.paintDevice()).fillRect(all, Qt::black);
    m_store.endPaint();
    m_store.flush(all);
    m_drawn = all.size();
    Q_EMIT frameDrawn();
}

void SoftwarePicture::showAgain()
{
    // The store still holds what was last drawn at this size: show it again
    // rather than converting the frame anew.
    if (m_drawn == size())
        m_store.flush(QRect(QPoint(0, 0), size()));
    else
        draw();
}

void SoftwarePicture::exposeEvent(QExposeEvent* event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exposed = isExposed();
    }
    MpvPicture::exposeEvent(event);
}
