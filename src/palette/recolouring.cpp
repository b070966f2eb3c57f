#include "palette/recolouring.h"

#include "ground/report.h"
#include "palette/colour.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

RemapTable table_for(const Settings& settings, const Palette& game, const Palette& target,
                     int32_t fullbright_count)
{
    return settings.perceptual
               ? build_perceptual_remap_table(game, target, fullbright_count, settings.gray_preference)
               : build_remap_table(game, target, fullbright_count, settings.gray_preference);
}

// The fullbrights of light textures, and their table: the plain table with those colours
// sent to their fullbrights.
void prepare_fullbrights(const Settings& settings, const Palette& game, const Palette& target,
                         Recolouring& recolouring)
{
    const RemapTable one_fullbright = table_for(settings, game, target, 1);
    const int64_t first_fullbright = candidate_count(settings.fullbright_count);
    recolouring.light_table = recolouring.table;
    for (int i = 0; i < PaletteColors; ++i) {
        const int32_t entry = one_fullbright.index[i];
        const bool fullbright = entry >= first_fullbright && entry <= 254 &&
                                lab_of(game.entries[i]).L >= FullbrightLightness;
        recolouring.fullbrights.fullbright[i] = fullbright;
        recolouring.fullbrights.index[i] = static_cast<uint8_t>(entry);
        if (fullbright) recolouring.light_table.index[i] = entry;
    }
}

}  // namespace

void prepare_recolouring(const Settings& settings, const Palette& game, const Palette& target,
                         Ditherer& room, Recolouring& recolouring)
{
    recolouring.kind = RecolourKind::Copy;
    recolouring.ditherer = nullptr;
    recolouring.light = false;
    if (settings.quake2) {
        // Into the game palette itself: its own textures stay as they are; the ditherer serves
        // the textures of other palettes.
        if (!settings.dither) return;
        prepare_ditherer(room, game, game, Quake2Fullbrights, settings.gray_preference, settings.perceptual);
        recolouring.ditherer = &room;
        return;
    }
    if (!settings.remap) return;
    say("building color remapping table\n");
    recolouring.kind = RecolourKind::Table;
    recolouring.table = table_for(settings, game, target, settings.fullbright_count);
    recolouring.light = settings.quake1;
    if (recolouring.light) prepare_fullbrights(settings, game, target, recolouring);
    if (!settings.dither) return;
    recolouring.kind = RecolourKind::Dither;
    prepare_ditherer(room, game, target, settings.fullbright_count, settings.gray_preference,
                     settings.perceptual);
    recolouring.ditherer = &room;
}

void prepare_source_recolouring(const Settings& settings, const SourcePalettes& palettes,
                                const Palette& target, SourceRecolouring& recolouring)
{
    recolouring.palettes = &palettes;
    recolouring.kind = settings.dither ? RecolourKind::Dither : RecolourKind::Table;
    uint8_t target_colours[PaletteBytes];
    encode_palette(target, target_colours);
    // Colour 255 is never a candidate of a fence texture's table.
    const int32_t fence_fullbrights = settings.fullbright_count > 0 ? settings.fullbright_count : 1;
    int32_t wanted[MaxSourcePalettes];
    int32_t count = 0;
    for (int32_t p = QuakeOnePalette; p < palettes.count; ++p) {
        if (!palettes.used[p]) continue;
        recolouring.copy[p] = std::memcmp(palettes.colours[p], target_colours, PaletteBytes) == 0;
        if (!recolouring.copy[p]) wanted[count++] = p;
    }
    // Each palette's tables on their own: a Half-Life WAD holds a palette per texture, and a
    // table by CIEDE2000 takes milliseconds, so the run's threads share them out.
    std::atomic<int32_t> next{0};
    const auto build = [&] {
        for (int32_t n = next++; n < count; n = next++) {
            const int32_t p = wanted[n];
            const Palette source = source_palette(palettes, p);
            const RemapTable table = table_for(settings, source, target, settings.fullbright_count);
            const RemapTable fence = fence_fullbrights == settings.fullbright_count
                                         ? table
                                         : table_for(settings, source, target, fence_fullbrights);
            for (int i = 0; i < PaletteColors; ++i) {
                recolouring.table[p][i] = static_cast<uint8_t>(table.index[i]);
                recolouring.fence_table[p][i] = static_cast<uint8_t>(fence.index[i]);
            }
            recolouring.fence_table[p][PaletteColors - 1] = PaletteColors - 1;
        }
    };
    // A thread for every few tables, as many as the settings allow.
    constexpr int32_t TablesPerThread = 4;
    const int32_t threads = std::clamp((count + TablesPerThread - 1) / TablesPerThread, 1, settings.threads);
    std::vector<std::thread> helpers;
    for (int32_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(build);
        } catch (const std::system_error&) {
            break;  // the tables are built by the threads there are
        }
    }
    build();
    for (std::thread& helper : helpers) helper.join();
}
