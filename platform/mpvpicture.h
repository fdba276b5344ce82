#pragma once

#include <QOpenGLWindow>
#include <QTimer>

struct mpv_handle;
struct mpv_render_context;

// The picture: draws the engine's video through its OpenGL render API, in
// a native window of its own. A window (not a QOpenGLWidget) because the
// engine's frames then go straight to the screen: a QOpenGLWidget draws
// into an offscreen buffer that the toolkit composes into the whole window
// again at every frame, which nearly doubles the cost of playback with
// software OpenGL.
//
// It never takes the keyboard focus: keys stay with the widgets around it.
// The render context is created in initializeGL() and freed, with the GL
// context current, before the GL context goes away or this window does;
// the owner of the engine handle must destroy this window first.
class MpvPicture final : public QOpenGLWindow {
    Q_OBJECT
public:
    explicit MpvPicture(mpv_handle* mpv);
    ~MpvPicture() override;

    bool hasRenderContext() const { return m_render != nullptr; }

    // While blank, the picture is plain black whatever the engine holds (an
    // open that failed must not leave the previous movie on screen).
    void setBlank(bool blank);
    bool isBlank() const { return m_blank; }

    // Full screen: the pointer hides after kPointerIdleMs without motion
    // over the picture and comes back when it moves.
    void setPointerHidesWhenIdle(bool hides);
    static constexpr int kPointerIdleMs = 2000;

Q_SIGNALS:
    void renderContextCreated();
    void frameDrawn();
    void clicked();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void freeRenderContext();

    mpv_handle* m_mpv;
    mpv_render_context* m_render = nullptr;
    bool m_pressed = false;
    bool m_blank = false;
    QTimer m_pointerIdle;
    QMetaObject::Connection m_contextGoing;
};
