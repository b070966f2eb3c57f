/*
 * Derives a surface description from the start of a texture's name; '*' and '!' count alike, so
 * the result is the same before or after name_for_convention changes the mark.
 */
#include "names/surfaces.h"

#include "formats/wal.h"
#include "ground/text.h"

#include <cstring>

TextureSurface surface_of_name(const char* name)
{
    // "*LAVA1" is tested from its second character and gives lava; "lava1", without a mark, gives
    // all zeros.
    if (name[0] == '*' || name[0] == '!') {
        const char* rest = name + 1;
        if (starts_with_folded(rest, std::strlen(rest), "lava")) return {wal::SurfaceWarp, wal::ContentsLava, 0};
        if (starts_with_folded(rest, std::strlen(rest), "slime")) return {wal::SurfaceWarp, wal::ContentsSlime, 0};
        return {wal::SurfaceWarp, wal::ContentsWater, 0};
    }
    if (starts_with_folded(name, std::strlen(name), "sky")) return {wal::SurfaceSky, 0, 0};
    return {0, 0, 0};
}

void name_for_convention(const char* name, const Settings& settings, char (&out)[MaxEntryPathLength + 1])
{
    // The mark is changed in the copy, so the caller's name stays as given.
    copy_cut(out, name, MaxEntryPathLength);
    if (settings.quake1 && out[0] == '!') out[0] = '*';
}
