#pragma once

// A player whose every reading is set by the test and whose every call is
// recorded, for tests of the main window's logic without an engine.

#include "player/mediaplayer.h"

#include <QStringList>

class ScriptedPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    using MediaPlayer::MediaPlayer;

    // Readings the test controls.
    QString path;
    double pos = 0.0;
    int play = Stopped;
    int ready = Uninitialized;
    int vol = 0;
    double length = 0.0;
    int sizeMode = 0;
    int displaySize = 0;
    bool fullScreen = false;
    // The picture's own size in pixels, applied as the window-size mode says
    // (an empty size leaves the component as it is).
    QSize picture;
    // When not -1, run() makes the play state this (as a real player would).
    int playAfterRun = -1;

    // Calls, in order: "run", "pause", "stop", "open <path>", "seek <s>",
    // "volume <v>", "mode <m>", "fullscreen <0|1>", "display <n>".
    QStringList calls;

    QString mediaPath() const override { return path; }
    void setMediaPath(const QString& p) override
    {
        path = p;
        calls << QStringLiteral("open ") + p;
    }
    double position() const override { return pos; }
    void setPosition(double s) override
    {
        pos = s;
        calls << QStringLiteral("seek ") + QString::number(s);
    }
    PlayState playState() const override { return static_cast<PlayState>(play); }
    ReadyState readyState() const override { return static_cast<ReadyState>(ready); }
    int volume() const override { return vol; }
    void setVolume(int v) override
    {
        vol = v;
        calls << QStringLiteral("volume ") + QString::number(v);
    }
    void setWindowSizeMode(int m) override
    {
        sizeMode = m;
        calls << QStringLiteral("mode ") + QString::number(m);
        if (!picture.isEmpty())
            resize(m == 1 ? picture * 2 : picture);
    }
    void setFullScreen(bool on) override
    {
        fullScreen = on;
        calls << QStringLiteral("fullscreen ") + QString::number(on ? 1 : 0);
    }
    double duration() const override { return length; }
    void setDisplaySize(int n) override
    {
        displaySize = n;
        calls << QStringLiteral("display ") + QString::number(n);
    }
    void run() override
    {
        calls << QStringLiteral("run");
        if (playAfterRun != -1)
            play = playAfterRun;
    }
    void pause() override { calls << QStringLiteral("pause"); }
    void stop() override { calls << QStringLiteral("stop"); }

    // Makes the component report a new file as ready at its picture size.
    void becomeReady(int state = Complete)
    {
        ready = state;
        if (!picture.isEmpty())
            resize(sizeMode == 1 ? picture * 2 : picture);
        Q_EMIT readyStateChange(state);
    }
};
