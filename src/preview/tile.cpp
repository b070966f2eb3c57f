#include "preview/tile.h"

#include "ground/bytes.h"
#include "wad/png.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The image's markup, then the image itself in base64. The PNG is encoded first in the free end
// of the text, `gap` bytes on, so that the base64 written from the text's end (4096 digits for
// each 3072 bytes read) never reaches bytes not yet read: that holds when the gap is at least
// a third of the PNG plus 1024, and a quarter of the free room plus 1024 is.
void put_image(HtmlText& out, PngArena& arena, const uint8_t* pixels, int32_t width,
               int32_t height, const Palette& palette, const char* name, const char* caption)
{
    put(out, "<figure>");
    const std::size_t before_image = out.used;
    // Drawn at twice its size where the column has room; the style sheet narrows it.
    put_format(out, "<img width=\"%d\" height=\"%d\" alt=\"", 2 * width, 2 * height);
    put_lump_name(out, name);
    put_format(out, " in the %s\" src=\"data:image/png;base64,", caption);
    std::size_t size = 0;
    const std::size_t free = out.failed ? 0 : out.capacity - out.used;
    const std::size_t gap = free / 4 + 1024;
    if (free > gap) {
        auto* png = reinterpret_cast<uint8_t*>(out.data + out.used + gap);
        size = encode_png(arena, png, free - gap, pixels, width, height, palette);
        if (size > 0) {
            assert(gap >= (size + 3071) / 3072 * 1024);
            put_base64(out, png, size);
            put(out, "\">");
        }
    }
    if (size == 0) {
        if (!out.failed) out.used = before_image;
        put(out, "<p>(no image: it could not be encoded)</p>");
    }
    put_format(out, "<figcaption>%s</figcaption></figure>", caption);
}

// The colour error of a texture's output level 0 against its game level 0, per pixel and from a
// distance; of a sky made 256 x 128, of its far layer against the game pixels it was sampled
// from.
// The colours of a texture from Quake 1 or Half-Life, in its own palette.
struct OwnColours {
    Palette palette;
    LabColour lab[PaletteColors];
    LinearPalette light;
};

// `own` null for a texture in the game palette.
TextureError colour_error_of(const TileContext& context, BlurScratch& blur, const uint8_t* game_level,
                             int32_t index, const uint8_t* pixels, int32_t width, int32_t height,
                             bool sky, const OwnColours* own)
{
    // From a distance, every second pixel of every second line: the page's figure at a quarter
    // of the cost of every pixel, which would take most of the page's time.
    constexpr int32_t DistantStep = 2;
    auto measure = [&](const uint8_t* game, const uint8_t* output, int32_t w, int32_t h) {
        const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        const double per_pixel = own != nullptr ? mean_colour_error_from(own->lab, *context.errors, game, output, count)
                                                : mean_colour_error(*context.errors, game, output, count);
        return TextureError{per_pixel,
                            mean_distant_error(game, own != nullptr ? own->light : *context.game_light, output,
                                               *context.target_light, w, h, DistantStep, blur),
                            static_cast<int64_t>(count)};
    };
    if (!sky) return measure(game_level, pixels, width, height);
    const int32_t game_width = context.registry->widths[index];
    const int32_t game_height = context.registry->heights[index];
    constexpr int32_t Far = wad::SkyFarSide;
    uint8_t game[wad::SkyFarPixels];
    wad::sample_far_layer(game_level, game_width, game_height, game);
    uint8_t output[wad::SkyFarPixels];
    for (int32_t y = 0; y < Far; ++y)
        for (int32_t x = 0; x < Far; ++x) output[y * Far + x] = pixels[y * width + width - Far + x];
    return measure(game, output, Far, Far);
}

const char* kind_name(SurfaceKind kind)
{
    switch (kind) {
    case SurfaceKind::Liquid: return "liquid";
    case SurfaceKind::Sky: return "sky";
    case SurfaceKind::AnimationFrame: return "animation frame";
    case SurfaceKind::Plain: break;
    }
    return nullptr;
}

}  // namespace

std::size_t tile_text_size(const TileContext& context, int32_t index)
{
    const OutputLayout& layout = *context.layout;
    const std::size_t game = png_room(context.registry->widths[index], context.registry->heights[index]);
    const std::size_t written = png_room(layout.widths[index], layout.heights[index]);
    const int written_images = (layout.sky_resized[index] || context.remapped ? 1 : 0) + (layout.light[index] ? 1 : 0);
    const std::size_t size = image_text_room(game) +
                             image_text_room(written) * static_cast<std::size_t>(written_images) + 4096;
    assert(size <= TileTextCapacity);
    // Rooms start on a cache line, so that no two workers write the same line.
    return (size + 63) / 64 * 64;
}

const char* game_name(SourceGame game)
{
    switch (game) {
    case SourceGame::Quake2: return "Quake II";
    case SourceGame::Quake1: return "Quake 1";
    case SourceGame::HalfLife: return "Half-Life";
    }
    return "";
}

const char* colour_error_band(double error)
{
    // As the page shows it, to two decimals, so that a figure and its words agree.
    error = std::round(error * 100.0) / 100.0;
    for (const ColourErrorBand& band : ColourErrorBands)
        if (band.below ? error < band.most : error <= band.most) return band.words;
    return ColourErrorBands[std::size(ColourErrorBands) - 1].words;
}

void make_tile(const TileContext& context, PngArena& arena, BlurScratch& blur, int32_t index,
               const uint8_t* record, const uint8_t* lump, HtmlText& out)
{
    const TextureRegistry& r = *context.registry;
    const int32_t width = get_le32(record + wad::TextureWidthAt);
    const int32_t height = get_le32(record + wad::TextureHeightAt);
    assert(width == r.widths[index] && height == r.heights[index]);
    const uint8_t* game_level = record + wad::TextureHeaderSize;
    const char* name = r.entries[index].name;
    put_format(out, "<article class=\"tile\" id=\"texture-%d\"><h3>", index + 1);
    put_lump_name(out, name);
    put(out, "</h3><p>");
    put_escaped(out, r.shown_paths[index]);
    put_format(out, "</p><p>%s, %d x %d", game_name(r.games[index]), width, height);
    const char* kind = context.names != nullptr ? kind_name(context.names->kinds[index]) : nullptr;
    if (kind != nullptr) put_format(out, ", %s", kind);
    const OutputLayout& layout = *context.layout;
    const bool sky = layout.sky_resized[index];
    if (sky) put(out, ", made 256 x 128");
    if (layout.light[index]) put(out, ", light");
    if (context.quake2 != nullptr) {
        // The WAL as written: its name, surface and next frame.
        const Quake2Names& q = *context.quake2;
        put(out, "</p><p>");
        put_escaped(out, q.names[index]);
        put_format(out, ": flags 0x%x, contents 0x%x, value %d", static_cast<unsigned>(q.flags[index]),
                   static_cast<unsigned>(q.contents[index]), q.values[index]);
        if (q.next[index][0] != '\0') {
            put(out, ", next frame ");
            put_escaped(out, q.next[index]);
        }
    }
    if (context.images != nullptr && !context.images->leaves[index]) {
        // A link to the image as written, its path's bytes outside the plain ones as %XX.
        put(out, "</p><p><a href=\"");
        std::string link = std::string(context.images_folder) + "/" + context.images->paths[index] + ".png";
        std::string encoded;
        for (const char c : link) {
            const auto u = static_cast<unsigned char>(c);
            if (std::isalnum(u) != 0 || std::strchr("-_.~/!{}+*", u) != nullptr) {
                encoded += c;
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", u);
                encoded += escaped;
            }
        }
        put_escaped(out, encoded.c_str());
        put(out, "\">");
        put_escaped(out, context.images->paths[index]);
        put(out, ".png</a>");
    }
    put(out, "</p><div class=\"images\">");
    // A texture from Quake 1 or Half-Life is shown in its own palette.
    const int32_t palette = r.palettes[index];
    std::unique_ptr<OwnColours> own;
    if (palette != QuakeTwoPalette) {
        own = std::make_unique<OwnColours>();
        own->palette = source_palette(*context.palettes, palette);
        if (context.remapped) {
            for (int i = 0; i < PaletteColors; ++i) own->lab[i] = lab_of(own->palette.entries[i]);
            own->light = linear_palette(own->palette);
        }
    }
    put_image(out, arena, game_level, width, height, own != nullptr ? own->palette : *context.game, name,
              own != nullptr ? "own palette" : "game palette");

    const int32_t lump_width = get_le32(lump + wad::TextureWidthAt);
    const int32_t lump_height = get_le32(lump + wad::TextureHeightAt);
    const uint8_t* pixels = lump + wad::TextureHeaderSize;
    if (sky) {
        put_image(out, arena, pixels, lump_width, lump_height,
                  context.remapped ? *context.target : own != nullptr ? own->palette : *context.game, name,
                  context.remapped ? "target palette" : "as a Quake 1 sky");
    } else if (context.remapped) {
        put_image(out, arena, pixels, lump_width, lump_height, *context.target, name, "target palette");
    }
    if (layout.light[index])
        put_image(out, arena, pixels, lump_width, lump_height, *context.dark, name, "fullbrights in the dark");
    if (!context.remapped) {
        put(out, "</div></article>\n");
        return;
    }
    const TextureError error =
        colour_error_of(context, blur, game_level, index, pixels, lump_width, lump_height, sky, own.get());
    context.texture_errors[index] = error;
    put_format(out, "</div><p>mean colour error %.2f per pixel (%s), %.2f from a distance (%s)</p></article>\n",
               error.per_pixel, colour_error_band(error.per_pixel), error.distant,
               colour_error_band(error.distant));
}
