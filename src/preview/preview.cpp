#include "preview/preview.h"

#include "ground/bytes.h"
#include "formats/wad.h"
#include "ground/files.h"
#include "ground/report.h"
#include "preview/png.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

// ---- Writing the page ----

void put(Preview& p, const char* text, std::size_t size)
{
    if (p.failed) return;
    if (std::fwrite(text, 1, size, p.file) != size) p.failed = true;
}

void put(Preview& p, const char* text)
{
    put(p, text, std::strlen(text));
}

void put_format(Preview& p, const char* format, ...) __attribute__((format(printf, 2, 3)));

void put_format(Preview& p, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0) put(p, text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

// Text that comes from an input, made harmless: markup characters as entities, bytes that are
// not printable ASCII as their Latin-1 characters, control characters other than line feeds
// and tabs as the replacement character.
void put_escaped(Preview& p, const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&': put(p, "&amp;"); break;
        case '<': put(p, "&lt;"); break;
        case '>': put(p, "&gt;"); break;
        case '"': put(p, "&quot;"); break;
        case '\'': put(p, "&#39;"); break;
        default:
            if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t') {
                const char plain = static_cast<char>(c);
                put(p, &plain, 1);
            } else if (c >= 0xA0) {
                put_format(p, "&#x%X;", c);
            } else {
                put(p, "&#xFFFD;");
            }
        }
    }
}

void put_escaped(Preview& p, const char* text)
{
    put_escaped(p, text, std::strlen(text));
}

// A lump name: 16 bytes, with no terminator when full.
void put_lump_name(Preview& p, const char* name)
{
    put_escaped(p, name, strnlen(name, wad::LumpNameSize));
}

void put_base64(Preview& p, const uint8_t* bytes, std::size_t size)
{
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char quad[4];
    for (std::size_t i = 0; i < size; i += 3) {
        const uint32_t a = bytes[i];
        const uint32_t b = i + 1 < size ? bytes[i + 1] : 0;
        const uint32_t c = i + 2 < size ? bytes[i + 2] : 0;
        const uint32_t v = a << 16 | b << 8 | c;
        quad[0] = Digits[v >> 18 & 63];
        quad[1] = Digits[v >> 12 & 63];
        quad[2] = i + 1 < size ? Digits[v >> 6 & 63] : '=';
        quad[3] = i + 2 < size ? Digits[v & 63] : '=';
        put(p, quad, 4);
    }
}

void put_image(Preview& p, const uint8_t* pixels, int32_t width, int32_t height,
               const Palette& palette, const char* name, const char* caption)
{
    const std::size_t size = encode_png(p.png, PngCapacity, pixels, width, height, palette);
    put(p, "<figure>");
    if (size > 0) {
        put_format(p, "<img width=\"%d\" height=\"%d\" alt=\"", 2 * width, 2 * height);
        put_lump_name(p, name);
        put_format(p, " in the %s\" src=\"data:image/png;base64,", caption);
        put_base64(p, p.png, size);
        put(p, "\">");
    } else {
        put(p, "<p>(no image: it could not be encoded)</p>");
    }
    put_format(p, "<figcaption>%s</figcaption></figure>", caption);
}

// The mean colour error of a texture's output level 0 against its game level 0; of a sky made
// 256 x 128, of its far layer against the game pixels it was sampled from.
double mean_colour_error(Preview& p, const uint8_t* pixels, int32_t width, int32_t height, bool sky)
{
    if (!sky)
        return mean_colour_error(p.errors, p.game_level, pixels,
                                 static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    constexpr int32_t Far = wad::SkyFarSide;
    uint8_t game[Far * Far];
    uint8_t output[Far * Far];
    for (int32_t y = 0; y < Far; ++y)
        for (int32_t x = 0; x < Far; ++x) {
            game[y * Far + x] = p.game_level[int64_t{y} * p.game_height / Far * p.game_width +
                                             int64_t{x} * p.game_width / Far];
            output[y * Far + x] = pixels[y * width + width - Far + x];
        }
    return mean_colour_error(p.errors, game, output, sizeof game);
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

constexpr const char* Style =
    "body{display:flex;flex-direction:column;margin:0;padding:1em 2em;background:#1d1f21;"
    "color:#ddd;font:14px/1.4 sans-serif}"
    "header{order:-1}.boxes{display:flex;flex-wrap:wrap;gap:0 3em;align-items:flex-start}"
    "a{color:#8cf}"
    "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:left}"
    "td.number{text-align:right}"
    "pre{background:#111;padding:.5em;white-space:pre-wrap}"
    ".tiles{display:flex;flex-wrap:wrap;gap:12px}"
    ".tile{background:#2a2d30;padding:8px 10px;border-radius:4px}"
    ".tile h3{margin:0;font-size:15px}.tile p{margin:2px 0;color:#aaa}"
    ".images{display:flex;gap:8px}figure{margin:4px 0}"
    "figcaption{font-size:12px;color:#999}"
    "img{image-rendering:pixelated;image-rendering:crisp-edges;display:block}"
    ".cross{display:grid;grid-template-columns:repeat(4,auto);gap:2px;justify-content:start}"
    ".up{grid-area:1/2}.lf{grid-area:2/1}.ft{grid-area:2/2}.rt{grid-area:2/3}.bk{grid-area:2/4}"
    ".dn{grid-area:3/2}";

void put_setting(Preview& p, const char* label, const char* value)
{
    put_format(p, "<tr><th>%s</th><td>", label);
    put_escaped(p, value);
    put(p, "</td></tr>");
}

void put_settings(Preview& p)
{
    const Settings& s = *p.settings;
    put(p, "<div><h2>Settings</h2><table>");
    put_setting(p, "input", s.archive_path);
    put_setting(p, "target palette", s.remap ? s.palette_path : "none (the game palette)");
    put_setting(p, "output", s.output_path);
    put_setting(p, "format", s.halflife ? "WAD3 for Half-Life (-halflife)" : "WAD2");
    char number[32];
    std::snprintf(number, sizeof number, "%d", s.fullbright_count);
    put_setting(p, "fullbrights", s.remap ? number : "not used");
    std::snprintf(number, sizeof number, "%d", s.output_file_count);
    put_setting(p, "files asked for", number);
    put_setting(p, "pure grays", s.gray_preference ? "stay gray" : "any colour (-nogray)");
    put_setting(p, "directories in names", s.directory_names ? "yes (-dirname)" : "no");
    put_setting(p, "names for",
                s.quake1 ? "Quake 1 (-quake1)" : s.halflife ? "Half-Life (-halflife)" : "no game");
    put_setting(p, "nearest colours",
                s.remap && s.perceptual ? "by CIEDE2000 (-perceptual)" : "by squared RGB");
    put_setting(p, "dithering", s.remap && s.dither ? "error diffusion (-dither)" : "none");
    put(p, "</table></div>\n");
}

// The counts of textures and the output files.
void put_counts(Preview& p)
{
    const TextureRegistry& r = *p.registry;
    put(p, "<div><h2>Textures</h2><table>");
    const int32_t skipped = std::max(0, p.found - r.count - r.repeats);
    put_format(p, "<tr><th>in the archive</th><td class=\"number\">%d</td></tr>", p.found);
    put_format(p, "<tr><th>accepted</th><td class=\"number\">%d</td></tr>", r.count);
    put_format(p, "<tr><th>dropped as repeats</th><td class=\"number\">%d</td></tr>", r.repeats);
    put_format(p, "<tr><th>skipped with warnings</th><td class=\"number\">%d</td></tr>", skipped);
    put(p, "</table>\n<h2>Output files</h2><table><tr><th>file</th><th>size</th><th>lumps</th></tr>");
    for (int32_t f = 0; f < p.file_count; ++f) {
        put_format(p, "<tr><td><a href=\"#file-%d\">", f + 1);
        put_escaped(p, p.files[f].name);
        put_format(p, "</a></td><td class=\"number\">%lld bytes</td><td class=\"number\">%d</td></tr>",
                   static_cast<long long>(p.files[f].size), p.files[f].lumps);
    }
    put(p, "</table></div>\n");
}

// The textures with the largest mean colour error, when re-coloured.
void put_largest_errors(Preview& p)
{
    const TextureRegistry& r = *p.registry;
    if (!p.remapped || r.count == 0) return;
    int32_t order[RegistryCapacity];
    for (int32_t t = 0; t < r.count; ++t) order[t] = t;
    const int32_t shown = std::min<int32_t>(TopErrorCount, r.count);
    std::partial_sort(order, order + shown, order + r.count, [&p](int32_t a, int32_t b) {
        return p.texture_errors[a] > p.texture_errors[b] ||
               (p.texture_errors[a] == p.texture_errors[b] && a < b);
    });
    put_format(p, "<div><h2>Largest colour errors</h2><p>Mean CIEDE2000 difference between the "
                  "game colour<br>and the output colour of each level-0 pixel.</p><table>"
                  "<tr><th>texture</th><th>error</th></tr>");
    for (int32_t i = 0; i < shown; ++i) {
        const int32_t t = order[i];
        put_format(p, "<tr><td><a href=\"#texture-%d\">", t + 1);
        put_lump_name(p, r.entries[t].name);
        put_format(p, "</a></td><td class=\"number\">%.2f</td></tr>", p.texture_errors[t]);
    }
    put(p, "</table></div>\n");
}

// The light list written for Half-Life's lighting tool.
void put_light_list(Preview& p)
{
    const LightList* list = p.lights;
    if (list == nullptr || list->count == 0) return;
    const TextureRegistry& r = *p.registry;
    put(p, "<div><h2>Light list</h2><p>");
    put_escaped(p, list->path);
    put(p, "</p><table><tr><th>texture</th><th>red green blue</th><th>value</th></tr>");
    for (int32_t t = 0; t < r.count; ++t) {
        if ((r.flags[t] & wal::SurfaceLight) == 0) continue;
        put_format(p, "<tr><td><a href=\"#texture-%d\">", t + 1);
        put_lump_name(p, r.entries[t].name);
        put_format(p, "</a></td><td>%d %d %d</td><td class=\"number\">%d</td></tr>",
                   list->colours[t][0], list->colours[t][1], list->colours[t][2], r.values[t]);
    }
    put(p, "</table></div>\n");
}

void put_warnings(Preview& p)
{
    const WarningLog& log = warning_log();
    put_format(p, "<h2>Warnings</h2>");
    if (log.lines == 0 && log.dropped == 0) {
        put(p, "<p>none</p>");
        return;
    }
    put(p, "<pre>");
    put_escaped(p, log.text, log.used);
    if (log.dropped > 0) put_format(p, "... and %d more\n", log.dropped);
    put(p, "</pre>");
}

// The header comes last in the file and is shown first (CSS order), so that its counts need no
// second pass.
void put_header(Preview& p)
{
    put(p, "<header><h1>Texmill preview</h1>\n<div class=\"boxes\">");
    put_settings(p);
    put_counts(p);
    put_largest_errors(p);
    put_light_list(p);
    put(p, "</div>\n");
    put_warnings(p);
    put(p, "</header>\n");
}

}  // namespace

void open_preview(Preview& p, const Settings& settings, const TextureRegistry& registry,
                  const OutputLayout& layout, const LightList* lights, const Palette& game,
                  const Palette& target, bool remapped, const GameNames* names, int32_t found)
{
    p.settings = &settings;
    p.registry = &registry;
    p.layout = &layout;
    p.lights = lights;
    p.game = &game;
    p.target = &target;
    p.names = names;
    p.remapped = remapped;
    p.found = found;
    p.file_count = 0;
    p.failed = false;
    p.created = false;
    if (remapped) start_colour_errors(p.errors, game, target);
    // Light textures in a dark room: the fullbrights as they are, every other colour dimmed.
    const int64_t first_fullbright = candidate_count(settings.fullbright_count);
    for (int i = 0; i < PaletteColors; ++i) {
        const PaletteEntry& c = target.entries[i];
        const bool glows = i >= first_fullbright && i <= 254;
        p.dark.entries[i] = glows ? c : PaletteEntry{c.red / 4, c.green / 4, c.blue / 4};
    }
    p.file = std::fopen(settings.preview_path, "wb");
    if (p.file == nullptr) {
        p.failed = true;
        return;
    }
    p.created = true;
    std::setvbuf(p.file, p.buffer, _IOFBF, sizeof p.buffer);
    put(p, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\">"
           "<title>Texmill preview</title><style>");
    put(p, Style);
    put(p, "</style></head>\n<body>\n<main>\n");
}

void preview_file_started(Preview& p, const WadFilePlan& plan)
{
    PreviewFile& file = p.files[p.file_count];
    std::memcpy(file.name, plan.name, sizeof file.name);
    file.lumps = plan.lump_count;
    file.size = 0;
    p.file_count += 1;
    put_format(p, "<section id=\"file-%d\"><h2>", p.file_count);
    put_escaped(p, plan.name);
    put_format(p, " <small>(%d textures)</small></h2><div class=\"tiles\">\n", plan.texture_count);
}

void preview_texture_read(Preview& p, int32_t index, const uint8_t* record)
{
    const int32_t width = get_le32(record + wad::TextureWidthAt);
    const int32_t height = get_le32(record + wad::TextureHeightAt);
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::memcpy(p.game_level, record + wad::TextureHeaderSize, pixels);
    p.game_width = width;
    p.game_height = height;
    const TextureRegistry& r = *p.registry;
    put_format(p, "<article class=\"tile\" id=\"texture-%d\"><h3>", index + 1);
    put_lump_name(p, r.entries[index].name);
    put(p, "</h3><p>");
    put_escaped(p, r.shown_paths[index]);
    put_format(p, "</p><p>%d x %d", width, height);
    const char* kind = p.names != nullptr ? kind_name(p.names->kinds[index]) : nullptr;
    if (kind != nullptr) put_format(p, ", %s", kind);
    if (p.layout->sky_resized[index]) put(p, ", made 256 x 128");
    if (p.layout->light[index]) put(p, ", light");
    put(p, "</p><div class=\"images\">");
    put_image(p, p.game_level, width, height, *p.game, r.entries[index].name, "game palette");
}

void preview_texture_written(Preview& p, int32_t index, const uint8_t* record)
{
    const int32_t width = get_le32(record + wad::TextureWidthAt);
    const int32_t height = get_le32(record + wad::TextureHeightAt);
    const uint8_t* pixels = record + wad::TextureHeaderSize;
    const char* name = p.registry->entries[index].name;
    if (p.layout->sky_resized[index]) {
        put_image(p, pixels, width, height, p.remapped ? *p.target : *p.game, name,
                  p.remapped ? "target palette" : "as a Quake 1 sky");
    } else if (p.remapped) {
        put_image(p, pixels, width, height, *p.target, name, "target palette");
    }
    if (p.layout->light[index]) put_image(p, pixels, width, height, p.dark, name, "fullbrights in the dark");
    if (!p.remapped) {
        put(p, "</div></article>\n");
        return;
    }
    p.texture_errors[index] = mean_colour_error(p, pixels, width, height, p.layout->sky_resized[index]);
    put_format(p, "</div><p>mean colour error %.2f</p></article>\n", p.texture_errors[index]);
}

void preview_file_finished(Preview& p, const WadFilePlan&, int64_t size)
{
    p.files[p.file_count - 1].size = size;
    put(p, "</div></section>\n");
}

namespace {

// One face, read back from its file and drawn at most SkyboxThumbnailSide pixels a side.
void put_face(Preview& p, const Skybox& set, int face, FaceBuffers& faces)
{
    put_format(p, "<figure class=\"%s\">", SkyboxFaces[face]);
    std::FILE* file = std::fopen(set.outputs[face], "rb");
    const std::size_t size = file != nullptr ? std::fread(faces.entry, 1, FaceEntryCapacity, file) : 0;
    if (file != nullptr) std::fclose(file);
    int32_t width = 0;
    int32_t height = 0;
    std::size_t png = 0;
    if (decode_face(faces.entry, size, FaceForm::Tga, faces.rgb, width, height)) {
        const int32_t side = std::max(width, height);
        const int32_t w = side > SkyboxThumbnailSide ? std::max(1, width * SkyboxThumbnailSide / side) : width;
        const int32_t h = side > SkyboxThumbnailSide ? std::max(1, height * SkyboxThumbnailSide / side) : height;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                std::memcpy(p.thumbnail + 3 * (y * w + x),
                            faces.rgb + 3 * (int64_t{y} * height / h * width + int64_t{x} * width / w), 3);
        png = encode_rgb_png(p.png, PngCapacity, p.thumbnail, w, h);
        if (png > 0) {
            put_format(p, "<img width=\"%d\" height=\"%d\" alt=\"", w, h);
            put_escaped(p, set.name);
            put_format(p, "%s\" src=\"data:image/png;base64,", SkyboxFaces[face]);
            put_base64(p, p.png, png);
            put(p, "\">");
        }
    }
    if (png == 0) put(p, "<p>(no image: it could not be encoded)</p>");
    put_format(p, "<figcaption>%s</figcaption></figure>", SkyboxFaces[face]);
}

}  // namespace

void preview_skyboxes(Preview& p, const Skyboxes& skyboxes, FaceBuffers& faces)
{
    if (skyboxes.written == 0) return;
    put(p, "<section id=\"skyboxes\"><h2>Skyboxes</h2><div class=\"tiles\">\n");
    for (int32_t i = 0; i < skyboxes.count; ++i) {
        const Skybox& set = skyboxes.sets[i];
        if (!set.usable) continue;
        put(p, "<article class=\"tile\"><h3>");
        put_escaped(p, set.name);
        put(p, "</h3><p>");
        put_escaped(p, set.shown);
        put(p, "</p><div class=\"cross\">");
        for (int f = 0; f < SkyboxFaceCount; ++f) put_face(p, set, f, faces);
        put(p, "</div></article>\n");
    }
    put(p, "</div></section>\n");
}

bool close_preview(Preview& p)
{
    if (p.file != nullptr) {
        put(p, "</main>\n");
        put_header(p);
        put(p, "</body></html>\n");
        if (std::fclose(p.file) != 0) p.failed = true;
        p.file = nullptr;
    }
    if (p.failed && p.created) remove_partial_file(p.settings->preview_path);
    return !p.failed;
}
