#include "picture/softwarepicture.h"

#include "picture/xshmoutput.h"
#include "x11/x11.h"

#include <QPainter>
#include <mpv/render.h>

#include <pthread.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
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
    // On X11 the converter tries the direct way first.
    : MpvPicture(mpv, PicturePath::Software), m_store(this), m_mailbox(x11::connection() != nullptr)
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

double SoftwarePicture::headroom() const
{
    return kHeadroomSeconds;
}

SoftwarePicture::~SoftwarePicture()
{
    if (m_converter.joinable()) {
        m_mailbox.quit();
        m_converter.join();
    }
    m_output.reset();
    // On the GUI thread, the converter gone. Until the engine's callback is
    // removed here, it may still come: it touches only the mailbox, which is
    // destroyed after this.
    freeRenderContext();
}

void SoftwarePicture::setConversionHook(std::function<void()> hook)
{
    std::atomic_store(&m_hook, hook ? std::make_shared<const Hook>(std::move(hook))
                                    : std::shared_ptr<const Hook>());
}

bool SoftwarePicture::drawsDirect() const
{
    return m_mailbox.direct();
}

void SoftwarePicture::onEngineUpdate(void* self)
{
    static_cast<SoftwarePicture*>(self)->m_mailbox.frameArrived();
}

void SoftwarePicture::convertLoop()
{
    // Named, so that a profile or a debugger tells it from the GUI thread.
    pthread_setname_np(pthread_self(), "picture-convert");
    for (;;) {
        PictureMailbox::Turn turn = m_mailbox.next();
        if (turn.quit)
            return;
        const std::shared_ptr<const Hook> hook = std::atomic_load(&m_hook);
        turn.frame = turn.frame || std::exchange(m_framePending, false);
        // A frame that comes while the window has yet to take a prepared
        // size stays the engine's until then (see Work::Wait).
        if (turn.work(m_putEpoch, m_prepared.size) == PictureMailbox::Turn::Work::Wait) {
            m_framePending = turn.frame;
            continue;
        }
        // Asked after every update, as the engine asks of the thread that
        // renders, whether the picture is shown or not.
        turn.frame =
            turn.frame && (mpv_render_context_update(renderContext()) & MPV_RENDER_UPDATE_FRAME);
        if (turn.frame)
            turn.due = nextFrameDue();
        if (!turn.direct) {
            putImage(turn, hook.get());
            continue;
        }
        if (putDirect(turn, hook.get()))
            continue;
        // The X server could not take the picture this way: the image way
        // from now on, the picture asked anew (by the GUI thread too, which
        // paints black itself on this way).
        m_output.reset();
        m_mailbox.giveUpDirect();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isExposed())
                    draw();
            },
            Qt::QueuedConnection);
    }
}

bool SoftwarePicture::putDirect(const PictureMailbox::Turn& turn, const Hook* hook)
{
    using Work = PictureMailbox::Turn::Work;
    Work work = turn.work(m_putEpoch, m_prepared.size);
    if (work == Work::Nothing) {
        answerPrepare(turn.prepare, false);
        return true;
    }
    if (!m_output) {
        m_output = std::make_unique<XShmOutput>(turn.window);
        if (!m_output->isOpen())
            return false;
    }
    if (work == Work::Black) {
        dropPrepared();
        m_output->fillBlack(turn.window, turn.pixels);
        announceDrawnSoon();
        return true;
    }
    if (work == Work::PutAgain && m_mailbox.stillWanted(turn) &&
        m_output->putAgain(turn.window, turn.pixels)) {
        // The window shows the last picture again, unconverted: one of this
        // size (putAgain() checks) and since the last blank change.
        announceDrawnSoon();
        return true;
    }
    if (work == Work::PutPrepared) {
        m_output->put(turn.window);
        frameShown(std::exchange(m_prepared, Prepared()).due);
        m_putEpoch = turn.epoch;
        // Done by the X server before the GUI thread hears it, so that what
        // it asks for then (the window grown, the full-screen window gone)
        // comes after the picture: its own connection could overtake it.
        m_output->sync();
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT preparedUp(); }, Qt::QueuedConnection);
        announceDrawnSoon();
        if (!turn.frame)
            return true;
        // A frame came meanwhile: converted too, and put at its time (see
        // Turn::hold()).
    }
    const QSize size = work == Work::Prepare ? turn.prepare : turn.pixels;
    dropPrepared();
    const XShmOutput::Buffer buffer = m_output->take(size);
    if (!buffer.pixels)
        return false;
    if (hook && *hook)
        (*hook)();
    convert(buffer.pixels, buffer.size, buffer.stride);
    if (work == Work::Prepare) {
        m_prepared = {size, turn.frame ? turn.due : 0};
        answerPrepare(size, true);
        return true;
    }
    // Resized or blanked meanwhile: the GUI thread has asked for the
    // picture at its new size, or for black, which a later turn puts
    // instead (never a picture cut to the new size).
    if (!m_mailbox.hold(turn, turn.hold(mpv_get_time_us(engine())))) {
        frameSkipped();
        return true;
    }
    m_output->put(turn.window);
    frameShown(turn.due);
    m_putEpoch = turn.epoch;
    announceDrawnSoon();
    return true;
}

void SoftwarePicture::answerPrepare(QSize size, bool ready)
{
    // Every ask to prepare is answered, so that the window goes on to its
    // new size.
    if (!size.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, size, ready] { Q_EMIT prepared(size, ready); }, Qt::QueuedConnection);
}

void SoftwarePicture::dropPrepared()
{
    // A new frame converted for a size the window never took.
    if (std::exchange(m_prepared, Prepared()).due > 0)
        frameSkipped();
}

void SoftwarePicture::announceDrawnSoon()
{
    if (m_mailbox.drawnDirect())
        QMetaObject::invokeMethod(
            this, [this] { announceDrawn(); }, Qt::QueuedConnection);
}

void SoftwarePicture::putImage(PictureMailbox::Turn& turn, const Hook* hook)
{
    QImage target = std::exchange(turn.spare, QImage());
    if (turn.work(m_putEpoch) != PictureMailbox::Turn::Work::Convert) {
        m_mailbox.giveBack(std::move(target));
        return;
    }
    if (target.size() != turn.pixels)
        target = QImage(turn.pixels, QImage::Format_RGB32);
    if (hook && *hook)
        (*hook)();
    convert(target.bits(), target.size(), static_cast<std::size_t>(target.bytesPerLine()));
    // Published when due: the GUI thread shows it at once.
    if (!m_mailbox.hold(turn, turn.hold(mpv_get_time_us(engine())))) {
        m_mailbox.giveBack(std::move(target));
        frameSkipped();
        return;
    }
    frameShown(turn.due);
    if (m_mailbox.publish(turn, std::move(target)))
        QMetaObject::invokeMethod(
            this, [this] { present(); }, Qt::QueuedConnection);
}

void SoftwarePicture::convert(unsigned char* pixels, QSize size, std::size_t stride)
{
    int dimensions[2] = {size.width(), size.height()};
    // Converted as soon as the engine hands the frame over, ahead of its
    // time; the converter then holds it in the mailbox, where a resize or a
    // blank change can end the wait (the engine's own wait could not be).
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

PictureMailbox::View SoftwarePicture::view()
{
    // winId() would make the native window: 0 until the toolkit has made it.
    const auto window = static_cast<std::uint32_t>(handle() ? winId() : 0);
    return {size() * devicePixelRatio(), window, isBlank()};
}

void SoftwarePicture::draw()
{
    if (size().isEmpty())
        return;
    if (!m_mailbox.ask(view()))
        paintBlack();
}

void SoftwarePicture::announceDrawn()
{
    m_mailbox.drawnHeard();
    Q_EMIT frameDrawn();
}

void SoftwarePicture::present()
{
    PictureMailbox::Taken taken = m_mailbox.take(view());
    // Only a picture of the window's current size, asked for since the last
    // change to or from blank, is shown: never a stretched or stale one.
    if (taken.stale && isExposed() && !isBlank())
        draw(); // the window changed size meanwhile: convert at the new size
    if (taken.image.isNull())
        return;
    if (!isExposed()) {
        m_mailbox.giveBack(std::move(taken.image));
        return;
    }
    const QRect all(QPoint(0, 0), size());
    if (m_store.size() != all.size())
        m_store.resize(all.size());
    m_store.beginPaint(all);
    QPaintDevice* device = m_store.paintDevice();
    auto* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QImage& from = taken.image;
    if (image && image->size() == from.size() && takesEngineFormat(*image, !format().hasAlpha())) {
        const size_t line = static_cast<size_t>(from.width()) * 4;
        for (int y = 0; y < from.height(); ++y)
            std::memcpy(image->scanLine(y), from.constScanLine(y), line);
    } else {
        QPainter(device).drawImage(all, from);
    }
    m_store.endPaint();
    m_store.flush(all);
    m_drawn = all.size();
    m_mailbox.giveBack(std::move(taken.image));
    Q_EMIT frameDrawn();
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
    if (size().isEmpty())
        return;
    // The converter's last picture, or the store, still holds what was last
    // drawn at this size: show it again rather than converting anew.
    if (m_mailbox.askAgain(view()))
        return;
    if (m_drawn == size())
        m_store.flush(QRect(QPoint(0, 0), size()));
    else
        draw();
}

void SoftwarePicture::exposeEvent(QExposeEvent* event)
{
    m_mailbox.setView(view(), isExposed());
    MpvPicture::exposeEvent(event);
}

void SoftwarePicture::resizeEvent(QResizeEvent* event)
{
    // Told at once rather than at the update the resize brings: a conversion
    // under way for the old size is not put on the resized window.
    const PictureMailbox::View now = view();
    m_mailbox.setView(now, isExposed());
    // The prepared picture is up already (endPrepare()): nothing to convert.
    if (!m_tookPrepared.isEmpty() && now.pixels == std::exchange(m_tookPrepared, QSize())) {
        QWindow::resizeEvent(event);
        return;
    }
    MpvPicture::resizeEvent(event);
}

bool SoftwarePicture::prepare(QSize pixels)
{
    if (pixels.isEmpty() || !isExposed() || isBlank() || !m_mailbox.direct())
        return false;
    m_preparedFor = pixels;
    m_mailbox.prepare(pixels);
    return true;
}

bool SoftwarePicture::endPrepare()
{
    const QSize prepared = std::exchange(m_preparedFor, QSize());
    if (prepared.isEmpty())
        return false;
    const PictureMailbox::View now = view();
    if (now.pixels == prepared) {
        // The window has just been given the prepared size (and maybe a new
        // parent): its picture goes up at once, not at the update the resize
        // brings, once the X server has done both (the converter's own
        // connection could overtake them).
        x11::sync();
        m_mailbox.setView(now, isExposed());
        m_tookPrepared = prepared;
    }
    m_mailbox.endPrepare();
    return !m_tookPrepared.isEmpty();
}
