#pragma once

#include <QOpenGLWidget>

struct mpv_handle;
struct mpv_render_context;

// The picture: draws the engine's video through its OpenGL render API.
// The render context is created in initializeGL() and freed, with the GL
// context current, before the GL context goes away or this widget does;
// the owner of the engine handle must destroy this widget first.
class MpvPicture final : public QOpenGLWidget {
    Q_OBJECT
public:
    MpvPicture(mpv_handle* mpv, QWidget* parent);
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
