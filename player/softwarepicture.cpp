#include "player/softwarepicture.h"

#include <QPainter>
#include <mpv/render.h>

namespace {

// The engine's name for QImage::Format_RGB32 as it lies in memory: one
// 32-bit word per pixel, 0xffRRGGBB.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
char kRgb32[] = "bgr0";
#else
char kRgb32[] = "0rgb";
#endif

// Whether the engine can draw straight into `image`, the store of a window
// that is `opaque`: 32-bit pixels laid out as the engine's format. The
// toolkit gives an opaque window the premultiplied-alpha version of it, for
// faster painting; the display ignores the fourth byte there, which the
// engine leaves undefined.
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
    createRenderContext(params);
}

void SoftwarePicture::draw()
{
    const QRect all(QPoint(0, 0), size());
    if (all.isEmpty())
        return;
    if (m_store.size() != all.size())
        m_store.resize(all.size());
    m_store.beginPaint(all);
    QPaintDevice* device = m_store.paintDevice();
    QImage* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    if (isBlank()) {
        QPainter(device).fillRect(all, Qt::black);
    } else if (image && takesEngineFormat(*image, !format().hasAlpha())) {
        render(*image);
    } else {
        const QSize pixels = all.size() * devicePixelRatio();
        if (m_frame.size() != pixels)
            m_frame = QImage(pixels, QImage::Format_RGB32);
        render(m_frame);
        QPainter(device).drawImage(all, m_frame);
    }
    m_store.endPaint();
    m_store.flush(all);
    m_drawn = all.size();
    Q_EMIT frameDrawn();
}

void SoftwarePicture::render(QImage& target)
{
    int size[2] = {target.width(), target.height()};
    size_t stride = static_cast<size_t>(target.bytesPerLine());
    // The frame is drawn when it is due; the GUI thread never waits here.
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

void SoftwarePicture::showAgain()
{
    // The store still holds what was last drawn at this size: show it again
    // rather than converting the frame anew.
    if (m_drawn == size())
        m_store.flush(QRect(QPoint(0, 0), size()));
    else
        draw();
}
