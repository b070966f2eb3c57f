/*
 * Fills a remap table by searching, for each game colour, the target palette's candidate entries
 * for the closest one. There are two parallel routes: squared RGB distance with explicit tie
 * rules, and CIEDE2000 over L*a*b* values converted once before the search. Both turn the
 * fullbright count into a candidate count first and apply the gray rule per source colour. Nothing
 * is kept between calls.
 */
#include "palette/remap.h"

#include "palette/colour.h"

#include <cstdlib>

namespace {

// Squared Euclidean distance: it orders and ties exactly like the distance itself.
int64_t distance_squared(const PaletteEntry& a, const PaletteEntry& b)
{
    int64_t dr = a.red - b.red;
    int64_t dg = a.green - b.green;
    int64_t db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

// At equal distance from the source: does the candidate beat the current best?
bool wins_tie(const PaletteEntry& source, const PaletteEntry& candidate, const PaletteEntry& best)
{
    // With source (10,10,10), (13,10,10) and (10,13,10) both lie at 9; the first is exact in
    // green, so it wins.
    int64_t best_green = std::llabs(int64_t{source.green} - best.green);
    int64_t candidate_green = std::llabs(int64_t{source.green} - candidate.green);
    if (best_green != candidate_green) return best_green > candidate_green;

    int64_t best_red = std::llabs(int64_t{source.red} - best.red);
    int64_t candidate_red = std::llabs(int64_t{source.red} - candidate.red);
    if (best_red != candidate_red) return best_red > candidate_red;

    int64_t best_brightness = int64_t{best.red} + best.green + best.blue;
    int64_t candidate_brightness = int64_t{candidate.red} + candidate.green + candidate.blue;
    // Here the blue differences are equal too, so the colours differ only in direction. An equal
    // sum answers false, which leaves the lower index in place.
    return candidate_brightness > best_brightness;
}

}  // namespace

int64_t candidate_count(int32_t fullbright_count)
{
    // Never beyond the palette, whatever the count.
    const int64_t count = int64_t{PaletteColors} - fullbright_count;
    // A count of 32 leaves 224 candidates, and -5 would give 261 and is capped at 256. The result
    // may be zero or negative: the searches start from entry 0 and their loops then don't run.
    return count > PaletteColors ? PaletteColors : count;
}

int nearest_perceptual(const LabColour& lab, bool gray_only, const Palette& target,
                       const LabColour* candidates, int64_t count)
{
    int best = 0;  // entry 0 starts as the best, without the gray test
    double best_difference = ciede2000(lab, candidates[0]);
    for (int j = 1; j < count; ++j) {
        if (gray_only && !is_pure_gray(target.entries[j])) continue;
        const double difference = ciede2000(lab, candidates[j]);
        if (difference < best_difference) {
            best = j;
            best_difference = difference;
        }
    }
    return best;
}

RemapTable build_perceptual_remap_table(const Palette& game, const Palette& target,
                                        int32_t fullbright_count, bool gray_preference)
{
    const int64_t count = candidate_count(fullbright_count);
    LabColour candidates[PaletteColors];
    // Converted outside the loop because the search reads entry 0 even when count is 1 or less.
    // Elements from count on stay unfilled, and the search stops before them.
    candidates[0] = lab_of(target.entries[0]);
    for (int64_t j = 1; j < count; ++j) candidates[j] = lab_of(target.entries[j]);
    RemapTable table{};
    for (int i = 0; i < PaletteColors; ++i) {
        const PaletteEntry& source = game.entries[i];
        // Only a pure gray source is restricted; other sources may still land on a gray.
        table.index[i] = nearest_perceptual(lab_of(source), gray_preference && is_pure_gray(source), target,
                                            candidates, count);
    }
    return table;
}

int nearest_entry(const PaletteEntry& source, bool gray_only, const Palette& target, int64_t count)
{
    int best = 0;  // entry 0 starts as the best, without the gray test
    int64_t best_distance = distance_squared(source, target.entries[0]);
    for (int j = 1; j < count; ++j) {
        const PaletteEntry& candidate = target.entries[j];
        if (gray_only && !is_pure_gray(candidate)) continue;
        int64_t d = distance_squared(source, candidate);
        // The tie test needs the current best entry, so best and best_distance must change
        // together.
        if (d < best_distance || (d == best_distance && wins_tie(source, candidate, target.entries[best]))) {
            best = j;
            best_distance = d;
        }
    }
    return best;
}

RemapTable build_remap_table(const Palette& game, const Palette& target, int32_t fullbright_count,
                             bool gray_preference)
{
    const int64_t count = candidate_count(fullbright_count);
    RemapTable table{};
    for (int i = 0; i < PaletteColors; ++i) {
        const PaletteEntry& source = game.entries[i];
        table.index[i] = nearest_entry(source, gray_preference && is_pure_gray(source), target, count);
    }
    return table;
}
