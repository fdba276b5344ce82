#pragma once

#include <QOpenGLWindow>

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

Q_SIGNALS:
    void renderContextCreated();
    void frameDrawn();
    void clicked();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void freeRenderContext();

    mpv_handle* m_mpv;
    mpv_render_context* m_render = nullptr;
    bool m_pressed = false;
    QMetaObject::Connection m_contextGoing;
};
