/*
 * Stores palettes as raw bytes and finds those from the input through a hash table with linear
 * probing. start_source_palettes must run first, since it empties the table and reserves the two
 * outside indices. Those two never enter the table, so an input palette with the same colours gets
 * an index of its own, and same_colours is what shows them equal.
 */
#include "palette/source_palettes.h"

#include "ground/text.h"

#include <cassert>
#include <cstring>

void start_source_palettes(SourcePalettes& palettes)
{
    palettes.count = 2;
    std::memset(palettes.slots, 0, sizeof palettes.slots);
    std::memset(palettes.used, 0, sizeof palettes.used);
}

int32_t add_source_palette(SourcePalettes& palettes, const uint8_t (&colours)[PaletteBytes])
{
    assert(palettes.count >= 2);
    const uint32_t key = fnv1a(reinterpret_cast<const char*>(colours), PaletteBytes);
    uint32_t slot = key & (SourcePaletteSlots - 1);
    // The store is at most half full, so a free slot ends every probe.
    while (palettes.slots[slot] != 0) {
        const int32_t p = palettes.slots[slot] - 1;
        if (std::memcmp(palettes.colours[p], colours, PaletteBytes) == 0) return p;
        slot = (slot + 1) & (SourcePaletteSlots - 1);
    }
    // Tested after the probe, so a palette already held is still found when the store is full.
    if (palettes.count == MaxSourcePalettes) return -1;
    const int32_t p = palettes.count++;
    std::memcpy(palettes.colours[p], colours, PaletteBytes);
    // Stored plus one, because 0 marks a free slot.
    palettes.slots[slot] = p + 1;
    return p;
}

void set_source_palette(SourcePalettes& palettes, int32_t index, const Palette& palette)
{
    assert(index == QuakeTwoPalette || index == QuakeOnePalette);
    encode_palette(palette, palettes.colours[index]);
}

Palette source_palette(const SourcePalettes& palettes, int32_t index)
{
    assert(index >= 0 && index < palettes.count);
    return decode_palette(palettes.colours[index]);
}

bool same_colours(const SourcePalettes& palettes, int32_t a, int32_t b)
{
    return std::memcmp(palettes.colours[a], palettes.colours[b], PaletteBytes) == 0;
}
