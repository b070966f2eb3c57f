/*
 * Gathers the mean colours of light textures and writes them out as text. plan_light_list comes
 * first, as it sets the path and the count; note_light_colour then fills a row of colours for each
 * light texture it is given, and write_light_list reads the rows last. They share one flag test
 * and index by registry position, so a row has to be noted before it is written.
 */
#include "wad/light_list.h"

#include "ground/output.h"
#include "ground/report.h"
#include "ground/text.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_light(const TextureRegistry& registry, int32_t index)
{
    return (registry.flags[index] & wal::SurfaceLight) != 0;
}

}  // namespace

void light_list_path(const char* output_path, char (&path)[MaxPathLength + 8])
{
    // For quake2.wad the stem is 6 characters long, which gives quake2.rad.
    const std::size_t length = extension_start(output_path, std::strlen(output_path));
    std::snprintf(path, sizeof path, "%.*s.rad", static_cast<int>(length), output_path);
}

bool plan_light_list(const Settings& settings, const TextureRegistry& registry, RunFiles& files,
                     LightList& list)
{
    light_list_path(settings.output_path, list.path);
    list.count = 0;
    for (int32_t t = 0; t < registry.count; ++t) list.count += is_light(registry, t) ? 1 : 0;
    if (list.count == 0) return false;
    std::printf("light textures listed in %s: %d\n", list.path, list.count);
    claim_output(files, list.path);
    return true;
}

// `palette` has to be the one that the lump's bytes index. A channel sum of 5 over 2 pixels gives
// (10 + 2) / 4 = 3.
void note_light_colour(LightList& list, const TextureRegistry& registry, int32_t index,
                       const uint8_t* lump, const Palette& palette)
{
    if (!is_light(registry, index)) return;
    const wad::MipTexture mip = wad::decode_mip_header(lump);
    const int64_t pixels = int64_t{mip.width} * mip.height;
    int64_t sums[3] = {0, 0, 0};
    for (int64_t i = 0; i < pixels; ++i) {
        const PaletteEntry& c = palette.entries[lump[wad::TextureHeaderSize + i]];
        sums[0] += c.red;
        sums[1] += c.green;
        sums[2] += c.blue;
    }
    // Rounded half up: (2 sum + n) / 2n.
    for (int c = 0; c < 3; ++c)
        list.colours[index][c] = static_cast<int32_t>((2 * sums[c] + pixels) / (2 * pixels));
}

void write_light_list(const LightList& list, const TextureRegistry& registry)
{
    OutputFile output;
    std::FILE* file = create_output(output, list.path);
    if (file == nullptr) fatal("Error: cannot create %s\n", list.path);
    bool written = true;
    for (int32_t t = 0; t < registry.count && written; ++t) {
        if (!is_light(registry, t)) continue;
        const int32_t* c = list.colours[t];
        // The precision keeps a name that fills its field without a terminator from being read
        // past its end.
        written = std::fprintf(file, "%.*s %d %d %d %d\n", wad::LumpNameSize, registry.entries[t].name,
                               c[0], c[1], c[2], registry.values[t]) > 0;
    }
    // fclose comes first so that it runs even after a failed write; its own failure counts too,
    // since buffered text may reach the file only then.
    if (std::fclose(file) != 0 || !written) {
        discard_output(output);
        fatal("Error: cannot write to %s\n", list.path);
    }
    if (!complete_output(output)) fatal("Error: cannot write to %s\n", list.path);
}
