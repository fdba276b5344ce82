/*
 * Picks one video track from the engine's track list and derives the filter that turns its picture
 * upright. planFor() reads the tracks through lookups that treat a missing key or a wrong type as
 * absent, then hands the chosen track's rotation to filtersFor().
 */
#include "picture/upright.h"

#include <mpv/client.h>

#include <cstring>

namespace upright {

namespace {

const mpv_node* member(const mpv_node& map, const char* key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (std::strcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    }
    return nullptr;
}

std::int64_t intMember(const mpv_node& map, const char* key, std::int64_t fallback)
{
    const mpv_node* value = member(map, key);
    return value && value->format == MPV_FORMAT_INT64 ? value->u.int64 : fallback;
}

bool flagMember(const mpv_node& map, const char* key)
{
    const mpv_node* value = member(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag != 0;
}

// Cover art is listed as a video track too, told apart by its albumart flag.
bool isVideo(const mpv_node& track)
{
    const mpv_node* type = member(track, "type");
    return type && type->format == MPV_FORMAT_STRING && std::strcmp(type->u.string, "video") == 0 &&
           !flagMember(track, "albumart");
}

} // namespace

Plan planFor(const mpv_node& trackList)
{
    Plan plan;
    if (trackList.format != MPV_FORMAT_NODE_ARRAY || !trackList.u.list)
        return plan;
    const mpv_node* chosen = nullptr;
    for (int i = 0; i < trackList.u.list->num; ++i) {
        const mpv_node& track = trackList.u.list->values[i];
        if (!isVideo(track))
            continue;
        // A default track beats one that is not; between equals the lower id wins, whatever the
        // list's order. With ids 3, 2 (default) and 1 (default), 3 is taken first, then 2, then 1.
        const bool better = !chosen ||
                            (flagMember(track, "default") && !flagMember(*chosen, "default")) ||
                            (flagMember(track, "default") == flagMember(*chosen, "default") &&
                             intMember(track, "id", 0) < intMember(*chosen, "id", 0));
        if (better)
            chosen = &track;
    }
    if (!chosen)
        return plan;
    plan.videoTrack = intMember(*chosen, "id", -1);
    plan.filters = filtersFor(static_cast<int>(intMember(*chosen, "demux-rotation", 0)));
    return plan;
}

QByteArray filtersFor(int degrees)
{
    // The remainder keeps its sign in C++: -90 stays -90, and adding 360 makes it 270. Angles
    // between quarter turns, such as 45, get no filter, like 0.
    switch (((degrees % 360) + 360) % 360) {
    case 90:
        return QByteArrayLiteral("@upright:lavfi=[transpose=clock]");
    case 180:
        return QByteArrayLiteral("@upright:lavfi=[hflip,vflip]");
    case 270:
        return QByteArrayLiteral("@upright:lavfi=[transpose=cclock]");
    default:
        return {};
    }
}

} // namespace upright
