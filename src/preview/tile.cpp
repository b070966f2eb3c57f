#include "preview/tile.h"

#include "ground/bytes.h"
#include "extract/image_decoder.h"
#include "extract/image_plan.h"
#include "palette/quantize.h"
#include "ground/system.h"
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
#include <vector>

namespace {

// The image's markup, then the image itself in base64. The PNG is encoded first in the free end
// of the text, `gap` bytes on, so that the base64 written from the text's end (4096 digits for
// each 3072 bytes read) never reaches bytes not yet read: that holds when the gap is at least
// a third of the PNG plus 1024, and a quarter of the free room plus 1024 is.
// `encode` writes the PNG into the room it is given and returns its size (0: it failed).
template <typename Encode>
void put_encoded_image(HtmlText& out, const Encode& encode, int32_t width, int32_t height, const char* name,
                       const char* caption)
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
        size = encode(png, free - gap);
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

void put_image(HtmlText& out, PngArena& arena, const uint8_t* pixels, int32_t width, int32_t height,
               const Palette& palette, const char* name, const char* caption)
{
    put_encoded_image(
        out, [&](uint8_t* png, std::size_t room) { return encode_png(arena, png, room, pixels, width, height, palette, false, Deflate::Quick); },
        width, height, name, caption);
}

// A texture made from an image: the image as it came, read again from the input (red, green,
// blue, and alpha), when it still reads as the run read it; empty otherwise.
struct SourceImage {
    std::unique_ptr<ImageRoom> room;
    DecodedImage image;
};

bool read_source_image(const TileContext& context, int32_t index, SourceImage& source)
{
    const std::string path = context.input_folder
                                 ? std::string(context.input_path) + "/" + context.registry->shown_paths[index]
                                 : std::string(context.input_path);
    std::FILE* file = open_file(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > static_cast<std::size_t>(MaxImageFileSize)) break;
    }
    std::fclose(file);
    source.room = std::make_unique<ImageRoom>();
    char reason[ImageReasonSize];
    return decode_image(bytes.data(), bytes.size(), *source.room, source.image, reason) &&
           source.image.width == context.registry->widths[index] && source.image.height == context.registry->heights[index];
}

// The image on a checkerboard of light and darker grey squares of 8 pixels, where it is
// see-through, in red, green and blue.
std::vector<uint8_t> on_checkerboard(const SourceImage& source)
{
    const int32_t width = source.image.width;
    const int32_t height = source.image.height;
    std::vector<uint8_t> rgb(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const uint8_t* pixel = source.room->rgba + 4 * i;
            const int32_t square = (x / 8 + y / 8) % 2 == 0 ? 204 : 153;
            for (int c = 0; c < 3; ++c)
                rgb[3 * i + c] = static_cast<uint8_t>((pixel[c] * pixel[3] + square * (255 - pixel[3]) + 127) / 255);
        }
    return rgb;
}

// The colour error of the texture as written (its level 0 in `palette`) against the image; in a
// fence, of the pixels that are no holes (the holes count as the same colour from a distance).
TextureError error_against_image(const SourceImage& source, const uint8_t* pixels, const Palette& palette,
                                 bool fence, BlurScratch& blur)
{
    constexpr int32_t DistantStep = 2;
    const int32_t width = source.image.width;
    const int32_t height = source.image.height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    LabColour written[PaletteColors];
    for (int i = 0; i < PaletteColors; ++i) written[i] = lab_of(palette.entries[i]);
    std::vector<uint8_t> rgb(3 * count);
    double total = 0.0;
    std::size_t measured = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = source.room->rgba + 4 * i;
        if (fence && pixel[3] < HoleAlpha) {
            const PaletteEntry& hole = palette.entries[pixels[i]];
            rgb[3 * i] = static_cast<uint8_t>(hole.red);
            rgb[3 * i + 1] = static_cast<uint8_t>(hole.green);
            rgb[3 * i + 2] = static_cast<uint8_t>(hole.blue);
            continue;
        }
        std::memcpy(&rgb[3 * i], pixel, 3);
        total += ciede2000(lab_of(PaletteEntry{pixel[0], pixel[1], pixel[2]}), written[pixels[i]]);
        ++measured;
    }
    const double distant =
        mean_distant_error_of_image(rgb.data(), pixels, linear_palette(palette), width, height, DistantStep, blur);
    return {measured > 0 ? total / static_cast<double>(measured) : 0.0, distant, static_cast<int64_t>(count)};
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
    // A texture made from an image shows the image as it came too, in red, green and blue.
    const std::size_t image =
        context.registry->from_images[index]
            ? image_text_room(rgb_png_room(context.registry->widths[index], context.registry->heights[index]))
            : 0;
    const std::size_t size = image_text_room(game) + image +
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
    const Palette& staged_palette = own != nullptr ? own->palette : *context.game;
    // A texture made from an image: the image as it came, and the texture as staged.
    SourceImage source;
    const bool from_image = r.from_images[index] && read_source_image(context, index, source);
    if (from_image) {
        const std::vector<uint8_t> shown = on_checkerboard(source);
        put_encoded_image(
            out,
            [&](uint8_t* png, std::size_t room) { return encode_rgb_png(arena, png, room, shown.data(), width, height); },
            width, height, name, "image as it came");
    }
    put_image(out, arena, game_level, width, height, staged_palette, name,
              r.from_images[index] ? "as made" : own != nullptr ? "own palette" : "game palette");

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
    if (from_image && !sky) {
        // Measured against the image itself.
        const TextureError error = error_against_image(source, pixels, context.remapped ? *context.target : staged_palette,
                                                    name[0] == '{', blur);
        context.texture_errors[index] = error;
        put_format(out,
                   "</div><p>mean colour error against the image %.2f per pixel (%s), %.2f from a distance (%s)</p>"
                   "</article>\n",
                   error.per_pixel, colour_error_band(error.per_pixel), error.distant, colour_error_band(error.distant));
        return;
    }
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
