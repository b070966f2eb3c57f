/*
 * Replaces the working names with game names when a game is set; quake1 wins if both are.
 */
#include "names/final.h"

void decide_final_names(TextureRegistry& registry, const Settings& settings, GameNames& names)
{
    if (!settings.quake1 && !settings.halflife) return;
    const NameConvention convention = settings.quake1 ? NameConvention::Quake1 : NameConvention::HalfLife;
    print_game_summary(convention, make_game_names(registry, settings.directory_names, convention, names));
}
