#include "names/final.h"

void decide_final_names(TextureRegistry& registry, const Settings& settings, Quake1Names& names)
{
    if (settings.quake1)
        print_quake1_summary(make_quake1_names(registry, settings.directory_names, names));
}
