#pragma once

#include "picture/pacerecord.h"
#include "picture/picturepath.h"
#include "program/guithread.h"

#include <QTimer>
#include <QWindow>
#include <functional>

struct mpv_handle;
struct mpv_render_context;
struct mpv_render_param;

// The picture: the engine's video in a native window of its own, which the
// player holds among its widgets (and moves to the full-screen window). A
// native window rather than a widget so that frames go straight to the
// screen, not into the whole window's image first.
//
// Two kinds (picturepath.h), the same to everyone else: GlPicture draws
// through OpenGL on the GUI thread, SoftwarePicture has the engine convert
// each frame on a thread of its own, then shows it. Both draw the engine's
// current frame when the engine has a new one, and when the window is
// exposed or resized; while blank they show black. The render context is
// made with the picture, so the engine can open a file before the window is
// ever shown.
//
// It never takes the keyboard focus: keys stay with the widgets around it.
// The render context belongs to the picture and goes with it; the owner of
// the engine handle must destroy the picture first.
class MpvPicture : public QWindow {
    Q_OBJECT
public:
    // The picture of the given kind for `mpv`'s video, its render context
    // made; a software one where OpenGL fails. Null when the engine can draw
    // neither (said on stderr).
    static MpvPicture* create(PicturePath path, mpv_handle* mpv);
    ~MpvPicture() override;

    PicturePath path() const { return m_path; }

    // Zooms without a black frame: asks for the current picture converted
    // now at `pixels`, the size the window is about to take, and answers
    // with prepared(). endPrepare() right after the window was given its
    // new size puts that picture up at once, and is true then: preparedUp()
    // follows once it is on its way to the screen. At any other size, it
    // lets it go. False where the picture is drawn fast enough at any size,
    // or is not shown: resize at once.
    virtual bool prepare(QSize pixels)
    {
        Q_UNUSED(pixels);
        return false;
    }
    virtual bool endPrepare() { return false; }

    // How long before its time the engine is to hand over each new frame
    // (the engine's video-timing-offset, in seconds): the time this kind
    // needs to have a frame ready when it is due.
    virtual double headroom() const { return 0; }
    // How the pictures kept their times so far.
    PaceRecord::Summary pace() const { return m_pace.summary(); }

    // Frees the render context now, as its kind requires, or makes sure the
    // picture's destructor does. False only when it could not and has left
    // the context unfreed: an OpenGL picture whose GL context can no longer
    // be made current, since render.h forbids freeing it without one. The
    // engine must then outlive the program: it aborts when destroyed before
    // its render contexts.
    virtual bool releaseRenderContext() { return true; }

    // While blank, the picture is plain black whatever the engine holds (an
    // open that failed must not leave the previous movie on screen).
    void setBlank(bool blank);
    bool isBlank() const { return m_blank; }

    // Full screen: the pointer hides after kPointerIdleMs without motion
    // over the picture and comes back when it moves.
    void setPointerHidesWhenIdle(bool hides);
    static constexpr int kPointerIdleMs = 2000;

Q_SIGNALS:
    // A picture (a frame, or black) has just been put on the screen.
    void frameDrawn();
    void clicked();
    // The answer to prepare(): the picture at `pixels` is `ready` to put at
    // the next resize, or cannot be.
    void prepared(QSize pixels, bool ready);
    void preparedUp();

protected:
    MpvPicture(mpv_handle* mpv, PicturePath path);

    mpv_handle* engine() const { return m_mpv; }
    mpv_render_context* renderContext() const { return m_render; }
    // Called by the engine, on one of its threads, when it has a new frame
    // or wants the picture drawn again; it must not call the engine.
    using UpdateCallback = void (*)(void* context);
    // Creates the engine's render context from `params` (API type and its
    // own parameters, ending with MPV_RENDER_PARAM_INVALID) and listens to
    // it: by default each update is queued onto the GUI thread, which asks
    // the engine and draws there; a picture that renders on a thread of its
    // own passes `onUpdate` (with `context`) instead. False, said on stderr,
    // when the engine refuses.
    bool createRenderContext(mpv_render_param* params, UpdateCallback onUpdate = nullptr,
                             void* context = nullptr);
    // The same, the context made by `make` (which returns the engine's error
    // code, or 0).
    bool createRenderContext(const std::function<int(mpv_handle*, mpv_render_context**)>& make,
                             UpdateCallback onUpdate = nullptr, void* context = nullptr);
    // Frees the render context; an OpenGL one needs its GL context current.
    // No other thread may be using the context meanwhile.
    void freeRenderContext();
    // Stops listening to the render context and forgets it, unfreed (see
    // releaseRenderContext()).
    void leaveRenderContext();
    // On the thread that renders: when the engine's next frame is due, on
    // its clock (mpv_get_time_us(), microseconds), before it is rendered; 0
    // for a redraw, or when it has none.
    std::int64_t nextFrameDue() const;
    // On the thread that renders, right after a new frame due at `due` (from
    // nextFrameDue()) went to the screen: notes how late it came, and tells
    // the engine, which times the next frames from it.
    void frameShown(std::int64_t due);
    // On the thread that renders: a new frame was rendered but not shown.
    void frameSkipped();

    // Puts the engine's current frame on the screen, or black while blank,
    // then raises frameDrawn(). Called only while the window is exposed.
    virtual void draw() = 0;
    // The window was exposed again with nothing new to show: the default
    // draws everything anew.
    virtual void showAgain();

    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void onEngineUpdate();

    mpv_handle* const m_mpv;
    const PicturePath m_path;
    mpv_render_context* m_render = nullptr;
    // One update queued onto the GUI thread at a time, however many come.
    QueuedOnce m_update;
    PaceRecord m_pace;
    bool m_pressed = false;
    bool m_blank = false;
    QTimer m_pointerIdle;
};
