#include "picture/softwarepicture.h"

#include "desktop/x11.h"
#include "picture/xshmoutput.h"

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
    // On X11 the converter tries the direct way first.
    m_direct = x11::connection() != nullptr;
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
    m_output.reset();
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

bool SoftwarePicture::drawsDirect() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_direct;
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
        m_wake.wait(lock, [this] { return m_quit || m_engineUpdated || m_redraw || m_again; });
        if (m_quit)
            return;
        Request request;
        const bool updated = std::exchange(m_engineUpdated, false);
        request.asked = std::exchange(m_redraw, false);
        request.again = std::exchange(m_again, false);
        request.shows = m_exposed && !m_pixels.isEmpty();
        request.blank = m_blank;
        request.pixels = m_pixels;
        request.window = m_window;
        request.epoch = m_blankEpoch;
        const bool direct = m_direct;
        QImage target = direct ? QImage() : std::exchange(m_spare, QImage());
        const std::function<void()> hook = m_hook;
        lock.unlock();

        // Asked after every update, as the engine asks of the thread that
        // renders, whether the picture is shown or not.
        request.frame =
            updated && (mpv_render_context_update(renderContext()) & MPV_RENDER_UPDATE_FRAME);
        if (!direct) {
            drawImage(request, hook, std::move(target));
            lock.lock();
            continue;
        }
        if (drawDirect(request, hook)) {
            lock.lock();
            continue;
        }
        // The X server could not take the picture this way: the image way
        // from now on, the GUI thread asked to draw again.
        m_output.reset();
        lock.lock();
        m_direct = false;
        m_redraw = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isExposed())
                    draw();
            },
            Qt::QueuedConnection);
    }
}

bool SoftwarePicture::drawDirect(const Request& request, const std::function<void()>& hook)
{
    if (!request.shows || request.window == 0)
        return true;
    if (!m_output) {
        m_output = std::make_unique<XShmOutput>(request.window);
        if (!m_output->isOpen())
            return false;
    }
    if (request.blank) {
        if (!request.asked && !request.again)
            return true;
        m_output->fillBlack(request.window, request.pixels);
    } else if (request.again && !request.asked && !request.frame &&
               m_output->putAgain(request.window, request.pixels)) {
        // The window shows the last picture again, unconverted.
    } else if (request.asked || request.again || request.frame) {
        const XShmOutput::Buffer buffer = m_output->take(request.pixels);
        if (!buffer.pixels)
            return false;
        if (hook)
            hook();
        convert(buffer.pixels, buffer.size, buffer.stride);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Blanked or resized meanwhile: the GUI thread has asked for black,
        // or for the picture at its new size, which the next turn puts
        // instead (never a picture cut to the new size).
        if (request.epoch != m_blankEpoch || request.pixels != m_pixels)
            return true;
        m_output->put(request.window);
    } else {
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!std::exchange(m_drawnQueued, true))
        QMetaObject::invokeMethod(
            this, [this] { announceDrawn(); }, Qt::QueuedConnection);
    return true;
}

void SoftwarePicture::drawImage(const Request& request, const std::function<void()>& hook,
                                QImage target)
{
    const bool converts = (request.asked || request.frame) && request.shows && !request.blank;
    if (converts) {
        if (target.size() != request.pixels)
            target = QImage(request.pixels, QImage::Format_RGB32);
        if (hook)
            hook();
        convert(target.bits(), target.size(), static_cast<std::size_t>(target.bytesPerLine()));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!converts) {
        if (m_spare.isNull())
            m_spare = std::move(target);
        return;
    }
    // A picture the GUI thread has not taken yet is superseded: its image is
    // the next one converted into.
    if (!m_ready.image.isNull() && m_spare.isNull())
        m_spare = std::move(m_ready.image);
    m_ready = {std::move(target), request.epoch};
    if (!std::exchange(m_presentQueued, true))
        QMetaObject::invokeMethod(
            this, [this] { present(); }, Qt::QueuedConnection);
}

void SoftwarePicture::convert(unsigned char* pixels, QSize size, std::size_t stride)
{
    int dimensions[2] = {size.width(), size.height()};
    // Converted as soon as the engine announces the frame, not at its
    // display time: a resize or an exposure meanwhile is drawn at once.
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, dimensions},
        {MPV_RENDER_PARAM_SW_FORMAT, kRgb32},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, pixels},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(renderContext(), params) < 0) {
        for (int y = 0; y < size.height(); ++y)
            std::memset(pixels + stride * static_cast<std::size_t>(y), 0,
                        static_cast<std::size_t>(size.width()) * 4);
    }
}

void SoftwarePicture::draw()
{
    ask(false);
}

void SoftwarePicture::ask(bool again)
{
    if (size().isEmpty())
        return;
    const bool blank = isBlank();
    bool direct = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (blank != m_blank) {
            m_blank = blank;
            ++m_blankEpoch;
        }
        direct = m_direct;
        m_exposed = true;
        m_pixels = size() * devicePixelRatio();
        m_window = static_cast<std::uint32_t>(winId());
        if (again)
            m_again = true;
        else
            m_redraw = m_redraw || !blank || direct;
    }
    if (blank && !direct)
        paintBlack();
    else
        m_wake.notify_one();
}

void SoftwarePicture::announceDrawn()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drawnQueued = false;
    }
    Q_EMIT frameDrawn();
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
    const bool direct = drawsDirect();
    // The converter's last picture, or the store, still holds what was last
    // drawn at this size: show it again rather than converting anew.
    if (direct)
        ask(true);
    else if (m_drawn == size())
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
