#include "palette/recolouring.h"

#include <cstdio>

void prepare_recolouring(const Settings& settings, const Palette& game, const Palette& target,
                         Ditherer& room, Recolouring& recolouring)
{
    recolouring.kind = RecolourKind::Copy;
    recolouring.ditherer = nullptr;
    if (!settings.remap) return;
    std::printf("building color remapping table\n");
    recolouring.kind = RecolourKind::Table;
    recolouring.table =
        settings.perceptual
            ? build_perceptual_remap_table(game, target, settings.fullbright_count,
                                           settings.gray_preference)
            : build_remap_table(game, target, settings.fullbright_count, settings.gray_preference);
    if (!settings.dither) return;
    recolouring.kind = RecolourKind::Dither;
    prepare_ditherer(room, game, target, settings.fullbright_count, settings.gray_preference,
                     settings.perceptual);
    recolouring.ditherer = &room;
}
