#pragma once

// Engine options and property names, in one place.

namespace mpvopt {

struct Option {
    const char* name;
    const char* value;
};

// Set before mpv_initialize; every one must be accepted or the player does
// not start. Beyond drawing through our render context, they make the engine
// open the one local file it is given and nothing else: no network, no other
// local file, no playlist, EDL, archive, SDP or concat indirection, no
// scripts, no user configuration, no files written.
constexpr Option kOptions[] = {
    {"config", "no"},
    {"vo", "libmpv"},
    {"hwdec", "no"},
    // The usual sound outputs; with none working (no sound card), a silent
    // one, so that sound-only files still play and keep time.
    {"ao", "pulse,alsa,jack,null"},
    {"idle", "yes"},
    // The program decides when a movie runs; at the end the last picture
    // stays and the engine pauses instead of closing the file.
    {"pause", "yes"},
    {"keep-open", "yes"},
    {"terminal", "no"},
    {"osc", "no"},
    {"osd-level", "0"},
    {"osd-bar", "no"},
    {"audio-display", "no"},
    {"access-references", "no"},
    {"ordered-chapters", "no"},
    {"demuxer-lavf-o", "protocol_whitelist=file"},
    {"ytdl", "no"},
    {"load-scripts", "no"},
    {"autoload-files", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"resume-playback", "no"},
    {"save-position-on-quit", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
};

constexpr const char* kTimePos = "time-pos";
constexpr const char* kDuration = "duration";
constexpr const char* kDisplayWidth = "dwidth"; // aspect-corrected picture size, pixels
constexpr const char* kDisplayHeight = "dheight";
constexpr const char* kPause = "pause";
constexpr const char* kEofReached = "eof-reached";
constexpr const char* kVolume = "volume"; // percent, cubic: gain = (volume / 100)^3

} // namespace mpvopt
