/*
 * Turns RGBA images into palette indices, against a given palette or one made for the image. For a
 * given palette, prepare_quantize_palette runs first; map_pixels then looks pixels up through a
 * colour cache or dithers them. make_own_palette keeps an image's exact colours when they fit,
 * otherwise asks libimagequant for a palette, and then sets the entries for fog and holes.
 * Averages for fog and mip levels are taken in linear light and brought back by srgb_of_linear.
 * The caller's QuantizeScratch holds the hash table and the error rows, so it serves one call at a
 * time.
 */
#include "palette/quantize.h"

#include "ground/system.h"
#include "palette/remap.h"

#include <libimagequant.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Bit 24 is set in each key because 0 marks an empty slot: black becomes 0x01000000, not 0. Alpha
// is left out, so pixels that differ in alpha alone share a slot.
uint32_t colour_key(const uint8_t* pixel)
{
    return uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16 | uint32_t{1} << 24;
}

// The cache's slot count for an image of `pixels`: a power of two at least twice as large.
uint32_t cache_mask(int64_t pixels)
{
    // For 100 pixels the count goes 64, 128, 256 and the mask is 255. Unless the cap cuts in, at
    // least half of the slots stay empty, which keeps probe runs short and makes sure that they
    // end.
    uint32_t slots = 64;
    while (slots < 2 * pixels && slots < static_cast<uint32_t>(ColourCacheSlots)) slots *= 2;
    return slots - 1;
}

// The product wraps modulo 2^32. Its lowest 8 bits depend on red alone, so the shift drops them
// before the mask picks the slot.
uint32_t cache_slot(uint32_t key, uint32_t mask)
{
    return (key * 2654435761u >> 8) & mask;
}

// The candidate nearest to an sRGB colour.
int nearest_of(const QuantizePalette& palette, int32_t red, int32_t green, int32_t blue)
{
    const PaletteEntry colour{red, green, blue};
    // The gray rule looks at the 8-bit colour, so a dithered pixel counts as gray when its light,
    // error included, rounds to three equal components.
    const bool gray_only = palette.gray_preference && is_pure_gray(colour);
    if (!palette.perceptual) return nearest_entry(colour, gray_only, palette.colours, palette.count);
    const LabColour lab = lab_of(colour);
    // The lookup is prepared for CIEDE2000, so it is asked only here, after the return for
    // palettes that are not perceptual.
    if (palette.lookup != nullptr) {
        const float cell[3] = {static_cast<float>(lab.L), static_cast<float>(lab.a), static_cast<float>(lab.b)};
        return dither_nearest(*palette.lookup, gray_only, cell);
    }
    return nearest_perceptual(lab, gray_only, palette.colours, palette.lab, palette.count);
}

// The nearest candidate of a pixel, through the cache.
uint8_t cached_nearest(const QuantizePalette& palette, const uint8_t* pixel, uint32_t mask, QuantizeScratch& scratch)
{
    const uint32_t key = colour_key(pixel);
    uint32_t slot = cache_slot(key, mask);
    // Linear probing: a colour sits at its hashed slot or in the run of used slots after it, so
    // the first empty slot proves it is new. Nothing is ever removed, which would break such runs.
    while (scratch.keys[slot] != 0) {
        if (scratch.keys[slot] == key) return scratch.entries[slot];
        slot = (slot + 1) & mask;
    }
    const auto entry = static_cast<uint8_t>(nearest_of(palette, pixel[0], pixel[1], pixel[2]));
    scratch.keys[slot] = key;
    scratch.entries[slot] = entry;
    return entry;
}

// Alpha counts only for fence textures; elsewhere even a fully transparent pixel is mapped by its
// colour.
bool is_hole(const uint8_t* pixel, bool fence)
{
    return fence && pixel[3] < HoleAlpha;
}

// Floyd-Steinberg diffusion, with each row going left to right. Only two rows of error exist: the
// one being read and the one below, which is being filled.
void dither_pixels(const QuantizePalette& palette, const uint8_t* rgba, int32_t width, int32_t height, bool fence,
                   uint8_t* out, QuantizeScratch& scratch)
{
    assert(width >= 1 && width <= QuantizeMaxSide);
    // One spare pixel at each end of a row takes the error pushed past the image's edges, so the
    // inner loop needs no edge tests. Pixel x therefore keeps its error at 3 * (x + 1).
    const std::size_t row_floats = 3 * (static_cast<std::size_t>(width) + 2);
    float* current = scratch.errors[0];
    float* next = scratch.errors[1];
    std::fill(current, current + row_floats, 0.0f);
    std::fill(next, next + row_floats, 0.0f);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const uint8_t* pixel = rgba + 4 * i;
            // A hole drops the error that reached it and passes none on, so colour does not bleed
            // from one side of a gap to the other.
            if (is_hole(pixel, fence)) {
                out[i] = HoleIndex;
                continue;
            }
            float* error = current + 3 * (static_cast<std::size_t>(x) + 1);
            float wanted[3];
            uint8_t srgb[3];
            for (int c = 0; c < 3; ++c) {
                const float value = static_cast<float>(linear_light(pixel[c])) + error[c];
                // Clamping also limits the error, since what is left over is measured from the
                // clamped light. Otherwise a region brighter or darker than any candidate would
                // pile up error and smear it over its neighbours.
                wanted[c] = std::clamp(value, 0.0f, 1.0f);
                srgb[c] = srgb_of_linear(wanted[c]);
            }
            // The choice is made on the colour rounded to 8 bits, but the error below comes from
            // the unrounded light, so the rounding itself is carried on and not lost.
            const int entry = nearest_of(palette, srgb[0], srgb[1], srgb[2]);
            out[i] = static_cast<uint8_t>(entry);
            // Because of the spare pixel, 3 * x in the next row is the pixel below and to the
            // left; 3 further on is straight below and 6 is below right. The weights 7, 3, 5 and 1
            // add up to 16, so all of the error is handed on.
            float* below = next + 3 * static_cast<std::size_t>(x);
            for (int c = 0; c < 3; ++c) {
                const float left = wanted[c] - static_cast<float>(palette.linear[entry][c]);
                error[3 + c] += left * (7.0f / 16.0f);
                below[c] += left * (3.0f / 16.0f);
                below[3 + c] += left * (5.0f / 16.0f);
                below[6 + c] += left * (1.0f / 16.0f);
            }
        }
        std::swap(current, next);
        // After the swap `next` is the row just used. Errors are added to it with +=, so its old
        // values have to go first.
        std::fill(next, next + row_floats, 0.0f);
    }
}

bool same_entry(const PaletteEntry& a, const PaletteEntry& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The distinct colours of the image's pixels that are not holes, in the order first met, with
// each pixel's entry among them; false when there are more than `limit`.
bool distinct_colours(const uint8_t* rgba, int64_t pixels, bool fence, int32_t limit, Palette& palette,
                      int32_t& count, uint8_t* out, QuantizeScratch& scratch)
{
    const uint32_t mask = cache_mask(pixels);
    // Only the slots under the mask are cleared, so a small image does not pay for the whole
    // table.
    std::fill(scratch.keys, scratch.keys + mask + 1, 0u);
    count = 0;
    for (int64_t i = 0; i < pixels; ++i) {
        const uint8_t* pixel = rgba + 4 * i;
        if (is_hole(pixel, fence)) {
            out[i] = HoleIndex;
            continue;
        }
        const uint32_t key = colour_key(pixel);
        uint32_t slot = cache_slot(key, mask);
        while (scratch.keys[slot] != 0 && scratch.keys[slot] != key) slot = (slot + 1) & mask;
        if (scratch.keys[slot] == 0) {
            // Tested before adding, so exactly `limit` colours still succeed. On false, `palette`,
            // `count` and `out` are left partly filled; quantize_with_library then writes its own
            // count and every pixel.
            if (count == limit) return false;
            scratch.keys[slot] = key;
            scratch.entries[slot] = static_cast<uint8_t>(count);
            palette.entries[count] = {pixel[0], pixel[1], pixel[2]};
            ++count;
        }
        out[i] = scratch.entries[slot];
    }
    return true;
}

// Moves the colour `colour` of the first `count` entries to `at` (swapping), or puts it there
// when it is none of them, the entry it displaces moved to the end; the pixels follow.
void place_entry(Palette& palette, int32_t& count, const PaletteEntry& colour, int32_t at, uint8_t* out,
                 int64_t pixels)
{
    int32_t found = -1;
    for (int32_t j = 0; j < count && found < 0; ++j)
        if (same_entry(palette.entries[j], colour)) found = j;
    if (found == at) return;
    if (found < 0 && count == PaletteColors) {
        // No room to move the entry it displaces: its pixels take the kept colour.
        palette.entries[at] = colour;
        return;
    }
    if (found < 0) {
        if (at < count) {
            // With 10 entries and `at` 3, the old entry 3 becomes entry 10 and its pixels are
            // renumbered from 3 to 10, so they look the same as before.
            palette.entries[count] = palette.entries[at];
            for (int64_t i = 0; i < pixels; ++i)
                if (out[i] == at) out[i] = static_cast<uint8_t>(count);
            ++count;
        } else {
            // With 2 entries and `at` 3, entry 2 is filled with black and the count becomes 4. No
            // pixel uses `at` yet, so none needs renumbering.
            for (int32_t j = count; j < at; ++j) palette.entries[j] = {0, 0, 0};
            count = at + 1;
        }
        palette.entries[at] = colour;
        return;
    }
    std::swap(palette.entries[found], palette.entries[at]);
    // Both directions are handled in one pass; two separate passes would merge the pixels of the
    // two entries.
    for (int64_t i = 0; i < pixels; ++i) {
        if (out[i] == found)
            out[i] = static_cast<uint8_t>(at);
        else if (out[i] == at)
            out[i] = static_cast<uint8_t>(found);
    }
    // The colour may have moved past the old end: found at 1 among 2 entries and moved to 3, it
    // raises the count to 4.
    if (at >= count) count = at + 1;
}

// The three wrappers own one library handle each and free it on every return path, including when
// creation failed and the handle is null.
struct LiqAttr {
    liq_attr* attr = liq_attr_create();
    ~LiqAttr() { if (attr != nullptr) liq_attr_destroy(attr); }
};
struct LiqImage {
    liq_image* image = nullptr;
    ~LiqImage() { if (image != nullptr) liq_image_destroy(image); }
};
struct LiqResult {
    liq_result* result = nullptr;
    ~LiqResult() { if (result != nullptr) liq_result_destroy(result); }
};

// The palette and pixels libimagequant makes of the image: at most 255 colours and the holes
// apart for a fence texture, the fog's entries among them for water.
bool quantize_with_library(const uint8_t* rgba, int32_t width, int32_t height, const OwnPaletteRules& rules,
                           const WaterFog& fog, Palette& palette, int32_t& count, uint8_t* out,
                           char (&reason)[128])
{
    const int64_t pixels = int64_t{width} * height;
    // The holes fully transparent and every other pixel opaque: alpha means nothing else here.
    auto prepared = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(4 * pixels));
    bool holes = false;
    for (int64_t i = 0; i < pixels; ++i) {
        const bool hole = is_hole(rgba + 4 * i, rules.fence);
        holes = holes || hole;
        for (int c = 0; c < 3; ++c) prepared[4 * i + c] = hole ? 0 : rgba[4 * i + c];
        prepared[4 * i + 3] = hole ? 0 : 255;
    }
    keep_library_work_on_this_thread();
    // Destruction runs in reverse order: result, image, attributes, and last the `prepared` pixels
    // declared above. The library may read those pixels for as long as the image exists, so they
    // must outlive it.
    LiqAttr attr;
    LiqImage image;
    LiqResult result;
    // A fence texture without holes leaves entry 255 unused.
    const int colours = rules.fence && !holes ? PaletteColors - 1 : PaletteColors;
    if (attr.attr == nullptr || liq_set_max_colors(attr.attr, colours) != LIQ_OK) {
        std::snprintf(reason, sizeof reason, "libimagequant cannot start");
        return false;
    }
    // The final 0 asks for the library's default gamma.
    image.image = liq_image_create_rgba(attr.attr, prepared.get(), width, height, 0);
    if (image.image == nullptr) {
        std::snprintf(reason, sizeof reason, "libimagequant refuses the image");
        return false;
    }
    // The fog's colours are requested as fixed entries, so that place_entry can find them in the
    // finished palette and move them; any it does not find it puts in itself.
    if (rules.water) {
        liq_image_add_fixed_color(image.image, liq_color{static_cast<unsigned char>(fog.colour.red),
                                                         static_cast<unsigned char>(fog.colour.green),
                                                         static_cast<unsigned char>(fog.colour.blue), 255});
        liq_image_add_fixed_color(image.image, liq_color{static_cast<unsigned char>(fog.density.red),
                                                         static_cast<unsigned char>(fog.density.green),
                                                         static_cast<unsigned char>(fog.density.blue), 255});
    }
    if (liq_image_quantize(image.image, attr.attr, &result.result) != LIQ_OK) {
        std::snprintf(reason, sizeof reason, "libimagequant cannot make a palette of it");
        return false;
    }
    // Dithered as pngquant and the Half-Life tools dither by default: it leaves less error,
    // pixel by pixel and seen from a distance, on textures of many colours.
    liq_set_dithering_level(result.result, 1.0f);
    if (liq_write_remapped_image(result.result, image.image, out, static_cast<std::size_t>(pixels)) != LIQ_OK) {
        std::snprintf(reason, sizeof reason, "libimagequant cannot remap it");
        return false;
    }
    // Read only after the remapping, because libimagequant may still refine the palette during
    // that step.
    const liq_palette* made = liq_get_palette(result.result);
    count = static_cast<int32_t>(made->count);
    assert(count >= 1 && count <= PaletteColors);
    int32_t clear = -1;
    for (int32_t j = 0; j < count; ++j) {
        palette.entries[j] = {made->entries[j].r, made->entries[j].g, made->entries[j].b};
        if (made->entries[j].a == 0 && clear < 0) clear = j;
    }
    if (!rules.fence) return true;
    // The holes take entry 255, and no other pixel: one that was given the clear entry takes
    // its nearest opaque one.
    if (clear >= 0) {
        palette.entries[clear] = palette.entries[count - 1];
        for (int64_t i = 0; i < pixels; ++i)
            if (out[i] == count - 1) out[i] = static_cast<uint8_t>(clear);
        count -= 1;
    }
    Palette opaque = palette;
    for (int64_t i = 0; i < pixels; ++i) {
        if (prepared[4 * i + 3] == 0) {
            out[i] = HoleIndex;
        } else if (out[i] >= count) {
            const PaletteEntry colour{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
            out[i] = static_cast<uint8_t>(nearest_entry(colour, false, opaque, std::max(count, 1)));
        }
    }
    return true;
}

}  // namespace

uint8_t srgb_of_linear(double linear)
{
    // The first component whose light is not below `linear`, then the nearer of it and the one
    // before (the one before on a tie).
    int32_t low = 0;
    // One past the last component, so that a search ending there means the light is above that of
    // 255.
    int32_t high = PaletteColors;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (linear_light(middle) < linear)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == PaletteColors) return 255;
    if (low == 0) return 0;
    // The light of component 100 ends the search at 100 with distance 0 on that side, so 100 comes
    // back: 8-bit components survive the round trip.
    return static_cast<uint8_t>(linear - linear_light(low - 1) <= linear_light(low) - linear ? low - 1 : low);
}

void prepare_quantize_palette(const Palette& colours, int32_t count, bool gray_preference, bool perceptual,
                              QuantizePalette& palette, Ditherer* lookup)
{
    assert(count >= 1 && count <= PaletteColors);
    palette.lookup = lookup;
    // The ditherer takes entries 0 to 255 minus the fullbright count as candidates, so 256 - count
    // leaves exactly the first `count`: for 255 colours it is 1, and entry 255 is never chosen.
    // The palette keeps only a pointer, so the lookup must outlive it.
    if (lookup != nullptr) prepare_ditherer(*lookup, colours, colours, PaletteColors - count, gray_preference, true);
    palette.colours = colours;
    palette.count = count;
    palette.gray_preference = gray_preference;
    palette.perceptual = perceptual;
    for (int j = 0; j < PaletteColors; ++j) {
        const PaletteEntry& c = colours.entries[j];
        palette.lab[j] = lab_of(c);
        // The masks keep the argument within 0 to 255, whatever the entry holds.
        palette.linear[j][0] = linear_light(c.red & 255);
        palette.linear[j][1] = linear_light(c.green & 255);
        palette.linear[j][2] = linear_light(c.blue & 255);
    }
}

void map_pixels(const QuantizePalette& palette, const uint8_t* rgba, int32_t width, int32_t height, bool fence,
                bool dither, uint8_t* out, QuantizeScratch& scratch)
{
    assert(width >= 1 && height >= 1 && int64_t{width} * height <= QuantizeMaxPixels);
    // Dithering goes past the cache, and its width must also fit the error rows, QuantizeMaxSide.
    if (dither) {
        dither_pixels(palette, rgba, width, height, fence, out, scratch);
        return;
    }
    const int64_t pixels = int64_t{width} * height;
    const uint32_t mask = cache_mask(pixels);
    // Cached answers hold for one palette only, so the table starts empty for each image.
    std::fill(scratch.keys, scratch.keys + mask + 1, 0u);
    for (int64_t i = 0; i < pixels; ++i) {
        const uint8_t* pixel = rgba + 4 * i;
        out[i] = is_hole(pixel, fence) ? HoleIndex : cached_nearest(palette, pixel, mask, scratch);
    }
}

WaterFog water_fog(const uint8_t* rgba, int32_t width, int32_t height, bool fence)
{
    double sums[3] = {0, 0, 0};
    int64_t taken = 0;
    const int64_t pixels = int64_t{width} * height;
    for (int64_t i = 0; i < pixels; ++i) {
        if (is_hole(rgba + 4 * i, fence)) continue;
        for (int c = 0; c < 3; ++c) sums[c] += linear_light(rgba[4 * i + c]);
        ++taken;
    }
    double mean[3] = {0, 0, 0};
    // An image of nothing but holes keeps a mean of 0, which gives black fog of density 255.
    if (taken > 0)
        for (int c = 0; c < 3; ++c) mean[c] = sums[c] / static_cast<double>(taken);
    WaterFog fog{};
    fog.colour = {srgb_of_linear(mean[0]), srgb_of_linear(mean[1]), srgb_of_linear(mean[2])};
    const double luminance = 0.2126 * mean[0] + 0.7152 * mean[1] + 0.0722 * mean[2];
    // The darker the image, the denser the fog. One white pixel among three black ones has a mean
    // light of 0.25: the fog colour is 137 in each component and the density 191.
    const double density = 255.0 * (1.0 - std::clamp(luminance, 0.0, 1.0));
    const auto d = static_cast<int32_t>(density + 0.5);
    fog.density = {d, d, d};
    return fog;
}

bool make_own_palette(const uint8_t* rgba, int32_t width, int32_t height, const OwnPaletteRules& rules,
                      Palette& palette, uint8_t* out, QuantizeScratch& scratch, char (&reason)[128])
{
    assert(width >= 1 && height >= 1 && int64_t{width} * height <= QuantizeMaxPixels);
    const int64_t pixels = int64_t{width} * height;
    // Entries that nothing fills later stay black.
    for (PaletteEntry& entry : palette.entries) entry = {0, 0, 0};
    const WaterFog fog = rules.water ? water_fog(rgba, width, height, rules.fence) : WaterFog{};
    // Room for the entries the rules keep beside the image's colours.
    const int32_t kept = (rules.fence ? 1 : 0) + (rules.water ? 2 : 0);
    int32_t count = 0;
    if (!distinct_colours(rgba, pixels, rules.fence, PaletteColors - kept, palette, count, out, scratch) &&
        !quantize_with_library(rgba, width, height, rules, fog, palette, count, out, reason))
        return false;
    if (rules.water) {
        place_entry(palette, count, fog.colour, 3, out, pixels);
        place_entry(palette, count, fog.density, 4, out, pixels);
    }
    assert(count <= PaletteColors - (rules.fence ? 1 : 0));
    // Set whether or not the image has holes, and last, since the steps before it work on the
    // image's own colours.
    if (rules.fence) palette.entries[HoleIndex] = {0, 0, 255};
    return true;
}

// Each level is averaged straight from the full-size image, not from the level before, so rounding
// does not add up. Columns and rows beyond a multiple of the block's side are ignored, and a side
// shorter than the block gives an empty level.
void make_mip_level(const uint8_t* rgba, int32_t width, int32_t height, int level, bool fence, uint8_t* out)
{
    assert(level >= 1 && level <= 3);
    const int32_t side = 1 << level;
    const int32_t out_width = width >> level;
    const int32_t out_height = height >> level;
    for (int32_t y = 0; y < out_height; ++y) {
        for (int32_t x = 0; x < out_width; ++x) {
            double sums[3] = {0, 0, 0};
            int32_t opaque = 0;
            for (int32_t dy = 0; dy < side; ++dy) {
                const uint8_t* row = rgba + 4 * ((static_cast<std::size_t>(y) * side + dy) * width +
                                                 static_cast<std::size_t>(x) * side);
                for (int32_t dx = 0; dx < side; ++dx) {
                    const uint8_t* pixel = row + 4 * dx;
                    if (is_hole(pixel, fence)) continue;
                    for (int c = 0; c < 3; ++c) sums[c] += linear_light(pixel[c]);
                    ++opaque;
                }
            }
            uint8_t* target = out + 4 * (static_cast<std::size_t>(y) * out_width + x);
            // At level 1 a block has 4 pixels: with 2 opaque it stays opaque, with 1 it becomes a
            // hole. A block without opaque pixels always ends here, so the division below never
            // meets zero.
            if (fence && 2 * opaque < side * side) {
                target[0] = target[1] = target[2] = target[3] = 0;
                continue;
            }
            // Only opaque pixels are in the sum and in the divisor, so the colour hidden under
            // holes does not tint the edges.
            for (int c = 0; c < 3; ++c) target[c] = srgb_of_linear(sums[c] / opaque);
            target[3] = 255;
        }
    }
}
