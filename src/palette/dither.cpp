#include "palette/dither.h"

#include "palette/colour.h"
#include "palette/remap.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

// A cell: three candidate indices in its low bytes (a shorter list repeats its last one), or
// a list's start in `lists` behind the LongList mark, or not filled yet.
constexpr uint32_t UnknownCell = 0xFF000000u;
constexpr uint32_t LongList = 0x01000000u;
constexpr uint32_t Unlisted = 0xFE000000u;  // the list space ran out: the list made each time
constexpr uint32_t KindMask = 0xFF000000u;

// Threads dither at once with one lookup: a cell is filled by whichever meets it first (two may
// fill it alike, and either value holds), and a list is written before the cell that names it
// is published.
uint32_t load_cell(uint32_t& cell)
{
    return std::atomic_ref<uint32_t>(cell).load(std::memory_order_acquire);
}

void publish_cell(uint32_t& cell, uint32_t value)
{
    std::atomic_ref<uint32_t>(cell).store(value, std::memory_order_release);
}

float distance_squared(const float* x, const float* y)
{
    const float dl = x[0] - y[0];
    const float da = x[1] - y[1];
    const float db = x[2] - y[2];
    return dl * dl + da * da + db * db;
}

// Does candidate j take part for this kind of pixel?
bool allowed(const Ditherer& d, bool gray_only, int j)
{
    return !gray_only || j == 0 || d.candidate_gray[j];
}

// CIEDE2000 is at least the difference in L* over S_L, and S_L is at most this on 0..100
// (the other terms add non-negative amounts: |R_T| <= 2 keeps the chroma and hue part >= 0).
constexpr double LargestLightnessWeight = 1.7475;

// The allowed candidate nearest by CIEDE2000; ties keep the lower index. Candidates are taken
// outward in L* from the colour's and no further than the lower bound allows.
int nearest_by_ciede2000(const Ditherer& d, bool gray_only, const float* colour, int start)
{
    const LabColour c{colour[0], colour[1], colour[2]};
    auto difference = [&](int j) {
        const LabColour t{d.candidate_lab[j][0], d.candidate_lab[j][1], d.candidate_lab[j][2]};
        return ciede2000(c, t);
    };
    int best = start;
    double best_difference = difference(start);
    const int32_t* order = d.by_lightness;
    int32_t high = 0;
    while (high < d.candidate_count && d.candidate_lab[order[high]][0] < c.L) ++high;
    int32_t low = high - 1;
    auto consider = [&](int j) {
        if (!allowed(d, gray_only, j)) return;
        const double e = difference(j);
        if (e < best_difference || (e == best_difference && j < best)) {
            best = j;
            best_difference = e;
        }
    };
    // Each way ends where the difference in L* alone exceeds the best so far.
    bool up = true;
    bool down = true;
    while (up || down) {
        up = up && high < d.candidate_count &&
             (d.candidate_lab[order[high]][0] - c.L) / LargestLightnessWeight <= best_difference;
        if (up) consider(order[high++]);
        down = down && low >= 0 &&
               (c.L - d.candidate_lab[order[low]][0]) / LargestLightnessWeight <= best_difference;
        if (down) consider(order[low--]);
    }
    return best;
}

// The nearest allowed candidate by the ditherer's measure; ties keep the lower index.
int nearest_of_all(const Ditherer& d, bool gray_only, const float* colour)
{
    int best = 0;
    float best_distance = -1.0f;
    for (int j = 0; j < d.candidate_count; ++j) {
        if (!allowed(d, gray_only, j)) continue;
        const float e = distance_squared(colour, d.candidate[j]);
        if (best_distance < 0 || e < best_distance) {
            best = j;
            best_distance = e;
        }
    }
    // The Euclidean nearest is a good first bound for CIEDE2000.
    return d.perceptual ? nearest_by_ciede2000(d, gray_only, colour, best) : best;
}

// The corner of a cell, its lowest point in each channel.
void cell_corner(const Ditherer& d, const int32_t (&index)[3], float (&corner)[3])
{
    for (int c = 0; c < 3; ++c) corner[c] = d.low[c] + static_cast<float>(index[c]) * d.cell_size;
}

int nearest_to_centre(const Ditherer& d, bool gray_only, const float (&corner)[3])
{
    float centre[3];
    for (int c = 0; c < 3; ++c) centre[c] = corner[c] + 0.5f * d.cell_size;
    return nearest_of_all(d, gray_only, centre);
}

// The members of a cell (Euclidean distance): every candidate that can be nearer than the one
// nearest to the cell's centre somewhere in the cell, which is each one whose bisector with it
// passes through the cell, in order of index; returns their count.
int cell_members(const Ditherer& d, bool gray_only, const int32_t (&index)[3],
                 uint8_t (&members)[PaletteColors])
{
    float corner[3];
    cell_corner(d, index, corner);
    float centre[3];
    for (int c = 0; c < 3; ++c) centre[c] = corner[c] + 0.5f * d.cell_size;
    // The nearest to the centre, as nearest_of_all finds it, and each one's distance from it.
    float from_centre[PaletteColors];
    int nearest = 0;
    float nearest_distance = -1.0f;
    for (int j = 0; j < d.candidate_count; ++j) {
        if (!allowed(d, gray_only, j)) continue;
        const float e = distance_squared(centre, d.candidate[j]);
        from_centre[j] = e;
        if (nearest_distance < 0 || e < nearest_distance) {
            nearest = j;
            nearest_distance = e;
        }
    }
    // A candidate nearer than the nearest one at a point of the cell is within the cell's
    // diagonal of that one's distance from the centre: the others need no exact test. The
    // margin covers the exact test's own and rounding.
    const float reach = std::sqrt(nearest_distance) + std::sqrt(3.0f) * d.cell_size + 0.1f;
    const float reach_squared = reach * reach;

    const float* n = d.candidate[nearest];
    const double n_squared = double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2];
    int count = 0;
    for (int j = 0; j < d.candidate_count; ++j) {
        if (!allowed(d, gray_only, j) || from_centre[j] > reach_squared) continue;
        const float* c = d.candidate[j];
        // Points q nearer to c than to n: 2 q.(n - c) < |n|^2 - |c|^2. The corner that makes
        // q.(n - c) smallest decides whether any point of the cell is.
        double smallest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double v = double{n[k]} - c[k];
            smallest += v * (v > 0 ? corner[k] : corner[k] + d.cell_size);
        }
        const double c_squared = double{c[0]} * c[0] + double{c[1]} * c[1] + double{c[2]} * c[2];
        if (j == nearest || 2.0 * smallest <= n_squared - c_squared + 1e-3)
            members[count++] = static_cast<uint8_t>(j);
    }
    return count;
}

// Fills one cell: with CIEDE2000 the candidate nearest to its centre; otherwise the cell's
// members, packed when there are three at most, else in a list of `lists` while there is room.
uint32_t fill_cell(Ditherer& d, bool gray_only, const int32_t (&index)[3])
{
    if (d.perceptual) {
        float corner[3];
        cell_corner(d, index, corner);
        return static_cast<uint32_t>(nearest_to_centre(d, gray_only, corner)) * 0x010101u;
    }
    uint8_t members[PaletteColors];
    const int count = cell_members(d, gray_only, index, members);
    if (count <= 3) {
        const uint32_t last = members[count - 1];
        const uint32_t second = count > 1 ? members[1] : last;
        return uint32_t{members[0]} | second << 8 | last << 16;
    }
    // Room is taken for good, even by a thread whose fill another one's makes redundant. Each
    // take is at most 257 bytes, once per cell and thread, so the count cannot overflow.
    std::atomic_ref<int32_t> used(d.lists_used);
    if (used.load(std::memory_order_relaxed) + 1 + count > DitherListCapacity) return Unlisted;
    const int32_t start = used.fetch_add(1 + count, std::memory_order_relaxed);
    if (start + 1 + count > DitherListCapacity) return Unlisted;
    d.lists[start] = static_cast<uint8_t>(count - 1);  // 4 to 256 members
    std::memcpy(d.lists + start + 1, members, static_cast<std::size_t>(count));
    return LongList | static_cast<uint32_t>(start);
}

// The nearest of a cell's members, as listed (the first of equals).
int nearest_member(const Ditherer& d, const float* colour, const uint8_t* members, int count)
{
    int best = members[0];
    float best_distance = distance_squared(colour, d.candidate[best]);
    for (int m = 1; m < count; ++m) {
        const int j = members[m];
        const float e = distance_squared(colour, d.candidate[j]);
        if (e < best_distance) {
            best = j;
            best_distance = e;
        }
    }
    return best;
}

int nearest_candidate(Ditherer& d, bool gray_only, const float* colour)
{
    int32_t index[3];
    for (int c = 0; c < 3; ++c) {
        const auto i = static_cast<int32_t>((colour[c] - d.low[c]) * d.cell_inverse);
        index[c] = std::clamp(i, 0, d.dims[c] - 1);
    }
    DitherCells& cells = gray_only ? d.grays : d.all;
    const int32_t at = (index[0] * d.dims[1] + index[1]) * d.dims[2] + index[2];
    uint32_t value = load_cell(cells.cell[at]);
    if (value == UnknownCell) {
        value = fill_cell(d, gray_only, index);
        publish_cell(cells.cell[at], value);
    }
    if ((value & KindMask) == 0) {
        // Three candidates, compared without branches; ties keep the lower index, which comes
        // first.
        const uint32_t j0 = value & 0xFF;
        const uint32_t j1 = value >> 8 & 0xFF;
        const uint32_t j2 = value >> 16 & 0xFF;
        auto distance = [&](uint32_t j) {
            return distance_squared(colour, d.candidate[j]);
        };
        const float e0 = distance(j0);
        const float e1 = distance(j1);
        const float e2 = distance(j2);
        const uint32_t best01 = e1 < e0 ? j1 : j0;
        const float e01 = e1 < e0 ? e1 : e0;
        return static_cast<int>(e2 < e01 ? j2 : best01);
    }
    if (value == Unlisted) {
        // The same members a list would hold, so the choice does not depend on which cells
        // found room.
        uint8_t members[PaletteColors];
        const int count = cell_members(d, gray_only, index, members);
        return nearest_member(d, colour, members, count);
    }
    const uint8_t* list = d.lists + (value & ~KindMask);
    return nearest_member(d, colour, list + 1, list[0] + 1);
}

}  // namespace

void prepare_ditherer(Ditherer& d, const Palette& game, const Palette& target,
                      int32_t fullbright_count, bool gray_preference, bool perceptual)
{
    // Entry 0 is always one, as in the remap table.
    d.candidate_count = static_cast<int32_t>(std::max<int64_t>(1, candidate_count(fullbright_count)));
    d.perceptual = perceptual;
    d.gray_preference = gray_preference;
    for (int c = 0; c < 3; ++c) {
        d.low[c] = 1e9f;
        d.high[c] = -1e9f;
    }
    for (int j = 0; j < d.candidate_count; ++j) {
        const LabColour lab = lab_of(target.entries[j]);
        const double channels[3] = {lab.L, lab.a, lab.b};
        for (int c = 0; c < 3; ++c) {
            d.candidate_lab[j][c] = channels[c];
            d.candidate[j][c] = static_cast<float>(channels[c]);
            d.low[c] = std::min(d.low[c], d.candidate[j][c]);
            d.high[c] = std::max(d.high[c], d.candidate[j][c]);
        }
        d.candidate_gray[j] = is_pure_gray(target.entries[j]);
        d.candidate_linear[j][0] = static_cast<float>(linear_light(target.entries[j].red));
        d.candidate_linear[j][1] = static_cast<float>(linear_light(target.entries[j].green));
        d.candidate_linear[j][2] = static_cast<float>(linear_light(target.entries[j].blue));
    }
    for (int j = 0; j < d.candidate_count; ++j) d.by_lightness[j] = j;
    std::stable_sort(d.by_lightness, d.by_lightness + d.candidate_count, [&d](int32_t x, int32_t y) {
        return d.candidate_lab[x][0] < d.candidate_lab[y][0];
    });
    prepare_dither_source(d, game, d.game);
    // The grid covers the candidates' range; the range of 8-bit sRGB colours always fits with
    // cells of the usual size, and a wider one would be covered by wider cells.
    d.cell_size = DitherCellSize;
    for (;;) {
        for (int c = 0; c < 3; ++c)
            d.dims[c] = static_cast<int32_t>((d.high[c] - d.low[c]) / d.cell_size) + 1;
        if (int64_t{d.dims[0]} * d.dims[1] * d.dims[2] <= DitherCellCapacity) break;
        d.cell_size *= 1.25f;
    }
    d.cell_inverse = 1.0f / d.cell_size;
    const std::size_t cells = static_cast<std::size_t>(d.dims[0]) * d.dims[1] * d.dims[2];
    std::fill(d.all.cell, d.all.cell + cells, UnknownCell);
    if (gray_preference) std::fill(d.grays.cell, d.grays.cell + cells, UnknownCell);
    d.lists_used = 0;
}

int dither_nearest(Ditherer& ditherer, bool gray_only, const float (&colour)[3])
{
    return nearest_candidate(ditherer, gray_only, colour);
}

void prepare_dither_source(const Ditherer& d, const Palette& palette, DitherSource& source)
{
    for (int i = 0; i < PaletteColors; ++i) {
        source.linear[i][0] = static_cast<float>(linear_light(palette.entries[i].red & 255));
        source.linear[i][1] = static_cast<float>(linear_light(palette.entries[i].green & 255));
        source.linear[i][2] = static_cast<float>(linear_light(palette.entries[i].blue & 255));
        source.gray[i] = d.gray_preference && is_pure_gray(palette.entries[i]);
    }
}

void dither_level(Ditherer& d, DitherScratch& scratch, const uint8_t* source, uint8_t* output,
                  int32_t width, int32_t height, const FullbrightColours* fullbrights,
                  const DitherSource* colours)
{
    const DitherSource& source_colours = colours != nullptr ? *colours : d.game;
    const float (*game)[3] = source_colours.linear;
    const bool* game_gray = source_colours.gray;
    assert(width >= 1 && height >= 1 && width <= MaxDitherSide && height <= MaxDitherSide);
    // Textures tile, so the level is dithered on the torus that tiling makes: error passed
    // below wraps around the row's ends, and each row runs once around itself, starting at a
    // column that moves from row to row so that no seam lines up. Before the first row, the
    // last rows are dithered once without keeping them: the first row then receives the
    // error that the rows above it in the tiling pass down. What a row's last pixel passes
    // ahead is carried to the same row's first pixel when that row comes again.
    const std::size_t error_floats = static_cast<std::size_t>(width) * 3;
    float* current = scratch.errors[0];
    float* next = scratch.errors[1];
    std::fill(current, current + error_floats, 0.0f);
    for (int32_t y = 0; y < height; ++y)
        for (int c = 0; c < 3; ++c) scratch.row_carry[y][c] = 0.0f;

    const int32_t lead = std::min(DitherLeadRows, height);
    for (int32_t n_row = -lead; n_row < height; ++n_row) {
        const int32_t y = n_row < 0 ? height + n_row : n_row;
        const bool kept = n_row >= 0;
        std::fill(next, next + error_floats, 0.0f);
        const uint8_t* game_row = source + static_cast<std::size_t>(y) * width;
        uint8_t* output_row = output + static_cast<std::size_t>(y) * width;
        // Serpentine: even rows one way, odd rows the other.
        const int step = y % 2 == 0 ? 1 : -1;
        int32_t x = static_cast<int32_t>(int64_t{y} * DitherStartStride % width);
        float carry[3] = {scratch.row_carry[y][0], scratch.row_carry[y][1], scratch.row_carry[y][2]};
        for (int32_t n = 0; n < width; ++n) {
            const uint8_t g = game_row[x];
            const float* above = current + x * 3;
            // The light the pixel has with what it receives, and its colour in L*a*b*.
            float light[3];
            for (int c = 0; c < 3; ++c) {
                const float value = game[g][c] + above[c] + carry[c];
                light[c] = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
            }
            float colour[3];
            approximate_lab_of_linear(light, colour);
            for (int c = 0; c < 3; ++c) colour[c] = std::clamp(colour[c], d.low[c], d.high[c]);
            // A fullbright keeps its colour: what it receives and its own error go no further.
            const bool lit = fullbrights != nullptr && fullbrights->fullbright[g];
            const int chosen = lit ? fullbrights->index[g] : nearest_candidate(d, game_gray[g], colour);
            if (kept) output_row[x] = static_cast<uint8_t>(chosen);
            const int32_t behind = x == 0 && step > 0 ? width - 1 : x == width - 1 && step < 0 ? 0 : x - step;
            const int32_t ahead = x == width - 1 && step > 0 ? 0 : x == 0 && step < 0 ? width - 1 : x + step;
            float* below_behind = next + behind * 3;
            float* below = next + x * 3;
            float* below_ahead = next + ahead * 3;
            for (int c = 0; c < 3; ++c) {
                const float e = lit ? 0.0f : light[c] - d.candidate_linear[chosen][c];
                carry[c] = e * (7.0f / 16.0f);
                below_behind[c] += e * (3.0f / 16.0f);
                below[c] += e * (5.0f / 16.0f);
                below_ahead[c] += e * (1.0f / 16.0f);
            }
            x = ahead;
        }
        for (int c = 0; c < 3; ++c) scratch.row_carry[y][c] = carry[c];
        std::swap(current, next);
    }
}
