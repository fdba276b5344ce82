#pragma once

// Engine options and property names, in one place.

#include "program/identity.h"

namespace mpvopt {

struct Option {
    const char* name;
    const char* value;
};

constexpr const char* kSoundOutput = "ao";
// The usual sound outputs; with none working (no sound card), the null
// output, which plays nothing, so that sound-only files still play and keep
// time. Set again with each file (as an option of that file only).
constexpr const char* kSoundOutputs = "pulse,alsa,jack,null";
// Only the null output: for a file opened, or going on, while the sound
// server does not answer. The engine keeps time with it as with a sound card.
constexpr const char* kNoSoundOutput = "null";
// How long before its time each frame is handed to the picture (seconds).
constexpr const char* kPictureHeadroom = "video-timing-offset";
// The output the engine plays into now (a name of the lists above).
constexpr const char* kCurrentSoundOutput = "current-ao";

// Set before mpv_initialize; every one must be accepted or the player does
// not start. Beyond drawing through our render context, they make the engine
// open the one local file it is given and nothing else: no network, no other
// local file, no playlist, EDL, archive, SDP or concat indirection, no
// scripts, no user configuration, no files written.
constexpr Option kOptions[] = {
    {"config", "no"},
    {"vo", "libmpv"},
    {"hwdec", "no"},
    {kSoundOutput, kSoundOutputs},
    // Each file opens its own sound output, trying the list again. Kept
    // from file to file, an output that fell back to the null output (the
    // sound server went away) would leave every later file without sound
    // too.
    {"gapless-audio", "no"},
    {"idle", "yes"},
    // The program decides when a movie runs; at the end the last picture
    // stays and the engine pauses instead of closing the file.
    {"pause", "yes"},
    {"keep-open", "yes"},
    // Each frame is handed to the picture when it is due, where the GUI
    // thread draws it and must never wait; a picture that converts ahead on
    // a thread of its own asks for headroom (kPictureHeadroom).
    {kPictureHeadroom, "0"},
    {"terminal", "no"},
    {"osc", "no"},
    {"osd-level", "0"},
    {"osd-bar", "no"},
    {"audio-display", "no"},
    {"access-references", "no"},
    {"ordered-chapters", "no"},
    // Only libavformat's demuxers of real audio/video containers, those that
    // people name .avi, .mpg, .wmv, .asf, .mov or .mpv (or rename to them).
    // No playlist, subtitle, index, image or text format: a VobSub index
    // saved under a video name, for one, would open the file beside it. The
    // engine's own demuxers (playlists, EDL, cue sheets, archives, image
    // sequences, Matroska with its linked files) are not used at all.
    {"demuxer", "lavf"},
    {"demuxer-lavf-o", "protocol_whitelist=file,"
                       "format_whitelist=[avi,asf,mpeg,mpegts,mpegvideo,m4v,h264,hevc,mov,"
                       "matroska,flv]"},
    // No external subtitles, sound tracks or cover pictures from the folder.
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"cover-art-auto", "no"},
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
    // The sound server's client name, which the engine also gives the sound
    // stream as its icon (media.icon_name): the installed icon's name. The
    // name people read is set with kSoundServerProperties.
    {"audio-client-name", identity::kCommand},
    // The sound stream's name in the mixer: the file's name alone
    // (kMediaTitle, set per file), not the engine's "<title> - mpv".
    {"title", "${media-title}"},
    // Decoding is in software (hwdec=no): no hardware interop is loaded,
    // which also keeps the engine from probing for GPU libraries.
    {"gpu-hwdec-interop", "no"},
};

// What the sound mixer shows of the program, which the engine has no option
// for: client properties that the PulseAudio client library (libpulse, also
// the client of PipeWire's PulseAudio server) reads from the environment
// when the engine connects; each is set only where the user has not set it.
// A PULSE_PROP_OVERRIDE_ one replaces what the engine says (its client
// name); the server adds the client's properties to the sound stream where
// the stream has none of its own.
constexpr Option kSoundServerProperties[] = {
    {"PULSE_PROP_OVERRIDE_application.name", identity::kName},
    {"PULSE_PROP_application.icon_name", identity::kCommand},
    {"PULSE_PROP_media.role", "video"},
};

// A file's name as the engine reports it (media-title), instead of the name
// it opens (a descriptor's): a per-file option of loadfile.
constexpr const char* kMediaTitle = "force-media-title";

// Set at start from the number of cores.
constexpr const char* kDecoderThreads = "vd-lavc-threads";

constexpr const char* kTimePos = "time-pos";
constexpr const char* kDuration = "duration";
constexpr const char* kDisplayWidth = "dwidth"; // aspect-corrected picture size, pixels
constexpr const char* kDisplayHeight = "dheight";
// Degrees clockwise the renderer turns the picture as it draws it; dwidth and
// dheight are the size before that turn.
constexpr const char* kShownRotation = "video-out-params/rotate";
constexpr const char* kPause = "pause";
constexpr const char* kEofReached = "eof-reached";
constexpr const char* kVolume = "volume"; // percent, cubic: gain = (volume / 100)^3

// Turning pictures upright in the filter chain (see upright.h).
constexpr const char* kVideoRotate = "video-rotate";
constexpr const char* kVideoFilters = "vf";
constexpr const char* kVideoTrack = "vid";
constexpr const char* kTrackList = "track-list";
// Run by the engine once a file is open, before tracks are chosen; loading
// waits until the hook's owner continues it.
constexpr const char* kHookPreloaded = "on_preloaded";

} // namespace mpvopt
