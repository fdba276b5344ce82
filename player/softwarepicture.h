#pragma once

#include "player/mpvpicture.h"

#include <QBackingStore>
#include <QImage>

// The picture converted by the engine on the CPU (its software renderer):
// each new frame is converted once, at the size it is shown and with its
// black bars, straight into the window's backing store image, which the
// toolkit then puts on the screen (on X11 through shared memory). Used where
// OpenGL is itself drawn on the CPU, which costs about twice as much.
class SoftwarePicture final : public MpvPicture {
    Q_OBJECT
public:
    explicit SoftwarePicture(mpv_handle* mpv);

protected:
    void draw() override;
    void showAgain() override;

private:
    void render(QImage& target);

    QBackingStore m_store;
    // The size the store's image was last drawn at: empty before the first
    // picture and after a resize.
    QSize m_drawn;
    // Only where the store's image is not 32-bit RGB (a 16-bit display, say):
    // the engine draws here, and the toolkit converts into the store.
    QImage m_frame;
};
