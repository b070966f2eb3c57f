#include "palette/recolouring.h"

#include "palette/colour.h"

#include <cstdio>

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
    if (!settings.remap) return;
    std::printf("building color remapping table\n");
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
