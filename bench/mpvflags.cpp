// The player's engine options as mpv command-line arguments, one a line, so
// that the command-line player used as the reference runs with the same
// feature set: no configuration, scripts, on-screen controller, console,
// stats, on-screen display, default key bindings, ytdl, and the same
// demuxers and sound outputs.
//
// Left out are the options that only concern embedding the engine: drawing
// through the render API, idling paused for the program's commands, keeping
// the last picture at the end, the hand-over of frames to the picture. The
// command line keeps its own video output, plays at once and ends at the
// end of the file.

#include "player/mpvoptions.h"

#include <cstdio>
#include <cstring>

int main()
{
    static const char* const kEmbeddingOnly[] = {"vo", "idle", "pause", "keep-open",
                                                 "video-timing-offset"};
    for (const mpvopt::Option& option : mpvopt::kOptions) {
        bool embeddingOnly = false;
        for (const char* name : kEmbeddingOnly)
            embeddingOnly = embeddingOnly || std::strcmp(option.name, name) == 0;
        if (!embeddingOnly)
            std::printf("--%s=%s\n", option.name, option.value);
    }
    return 0;
}
