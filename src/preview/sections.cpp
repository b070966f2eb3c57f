/*
 * Writes the parts of the preview page that need the whole run: the header with its settings,
 * counts, colour errors, repeats, renames, light list and warnings, and the section of skyboxes.
 * The header's functions read what the run left in the registry, the error table and the warning
 * log and append HTML to the page, so they belong after the last texture is written. Those with
 * nothing to tell mostly leave out their box. Skybox faces are read back from disk, shrunk and
 * embedded as PNGs, using the tiles' ring as scratch room.
 */
#include "preview/sections.h"

#include "formats/wad.h"
#include "ground/report.h"
#include "ground/system.h"
#include "wad/png.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

namespace {

// The label goes in as it stands and must be free of markup; the value may be a path and is
// escaped.
void put_setting(Preview& p, const char* label, const char* value)
{
    put_format(p.page, "<tr><th>%s</th><td>", label);
    put_escaped(p.page, value);
    put(p.page, "</td></tr>");
}

// The palette the textures made from images took, and how their colours were picked, as
// plan_run_images decides them.
void put_image_settings(Preview& p)
{
    const Settings& s = *p.settings;
    const TextureRegistry& r = *p.registry;
    int32_t image = -1;
    // Stops at the first texture made from an image. Without one neither row is written; otherwise
    // its palette stands for all the images in the last case below.
    for (int32_t t = 0; t < r.count && image < 0; ++t)
        if (r.from_images[t]) image = t;
    if (image < 0) return;
    const bool acting = colour_options_act(s);
    // Only a Half-Life run that is not re-coloured gives each image a palette of its own. The
    // -quake2 and remap cases are tested first below, so they win over it.
    const bool own = s.halflife && !s.remap && !s.quake2;
    std::string palette;
    if (s.quake2)
        palette = "the Quake II palette";
    else if (s.remap)
        palette = std::string("the target palette (") + s.palette_path + ")";
    else if (own)
        palette = "each its own: its colours when it has 256 or fewer, else made by libimagequant";
    else
        palette = r.palettes[image] == QuakeOnePalette ? "the Quake 1 palette" : "the Quake II palette";
    put_setting(p, "palette of images", palette.c_str());
    // The order of the cases matters: an image with its own palette ignores the colour options,
    // and -dither is named before -perceptual when both are given.
    const char* picked = own                         ? "as they are, or by libimagequant's remapping, dithered"
                         : acting && s.dither         ? "error diffusion in linear light (-dither)"
                         : acting && s.perceptual     ? "nearest by CIEDE2000 (-perceptual)"
                                                      : "nearest by squared RGB";
    put_setting(p, "colours of images", picked);
}

void put_settings(Preview& p)
{
    const Settings& s = *p.settings;
    // The colour options are shown as used only when they act in this run, so a given -dither
    // without effect still reads "none".
    const bool acting = colour_options_act(s);
    put(p.page, "<div><h2>Settings</h2><table>");
    put_setting(p, "input", s.archive_path);
    put_setting(p, "target palette", s.remap ? s.palette_path : "none (the game palette)");
    // Only one output is shown; -quake2 comes before -images, as in the format row below, and the
    // two rows must keep the same order.
    put_setting(p, "output", s.quake2 ? s.quake2_path : s.images ? s.images_path : s.output_path);
    put_setting(p, "format", s.quake2   ? "WAL files for Quake II (-quake2)"
                             : s.images ? "8-bit PNG images (-images)"
                             : s.halflife ? "WAD3 for Half-Life (-halflife)"
                                          : "WAD2");
    // One buffer serves both figures, since put_setting has appended the value to the page when it
    // returns.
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
                acting && s.perceptual ? "by CIEDE2000 (-perceptual)" : "by squared RGB");
    put_setting(p, "dithering", acting && s.dither ? "error diffusion (-dither)" : "none");
    put_image_settings(p);
    put(p.page, "</table></div>\n");
}

// The counts of textures and the output files.
void put_counts(Preview& p)
{
    const TextureRegistry& r = *p.registry;
    put(p.page, "<div><h2>Textures</h2><table>");
    // What was found but neither accepted nor a repeat was skipped: 100 found, 90 accepted and 4
    // repeats leave 6. The result is held at 0 or more.
    const int32_t skipped = std::max(0, p.found - r.count - r.repeats);
    put_format(p.page, "<tr><th>in the archive</th><td class=\"number\">%d</td></tr>", p.found);
    put_format(p.page, "<tr><th>accepted</th><td class=\"number\">%d</td></tr>", r.count);
    // Each kind read, when the input holds more than Quake II textures.
    int32_t by_game[3] = {};
    // The enum's value is the index, so by_game must grow with SourceGame. When every texture
    // falls under index 0 the breakdown would only repeat the accepted count and is left out.
    for (int32_t t = 0; t < r.count; ++t) by_game[static_cast<int>(r.games[t])] += 1;
    if (by_game[0] != r.count)
        for (const SourceGame game : {SourceGame::Quake2, SourceGame::Quake1, SourceGame::HalfLife})
            if (by_game[static_cast<int>(game)] > 0)
                put_format(p.page, "<tr><th>of them %s textures</th><td class=\"number\">%d</td></tr>",
                           game_name(game), by_game[static_cast<int>(game)]);
    int32_t images = 0;
    for (int32_t t = 0; t < r.count; ++t) images += r.from_images[t] ? 1 : 0;
    if (images > 0) put_format(p.page, "<tr><th>of them made from images</th><td class=\"number\">%d</td></tr>", images);
    put_format(p.page, "<tr><th>dropped as repeats</th><td class=\"number\">%d</td></tr>", r.repeats);
    put_format(p.page, "<tr><th>skipped with warnings</th><td class=\"number\">%d</td></tr>", skipped);
    put(p.page, "</table>\n<h2>Output files</h2><table><tr><th>file</th><th>size</th><th>lumps</th></tr>");
    for (int32_t f = 0; f < p.file_count; ++f) {
        // The number is the one preview_file_started gave the file's section, counted from 1.
        put_format(p.page, "<tr><td><a href=\"#file-%d\">", f + 1);
        put_escaped(p.page, p.files[f].name);
        put_format(p.page, "</a></td><td class=\"number\">%lld bytes</td><td class=\"number\">%d</td></tr>",
                   static_cast<long long>(p.files[f].size), p.files[f].lumps);
    }
    put(p.page, "</table></div>\n");
}

// The scale of the colour error figures.
void put_error_legend(HtmlText& page)
{
    put(page, "<table class=\"legend\"><tr><th>CIEDE2000</th><th>the difference is</th></tr>");
    for (const ColourErrorBand& band : ColourErrorBands)
        put_format(page, "<tr><td>%s</td><td>%s</td></tr>", band.range, band.words);
    put(page, "</table>");
}

// The textures with the largest colour error by one measure, most first.
void put_largest_by(Preview& p, const char* measure, double TextureError::*figure)
{
    // The measure is chosen by a pointer to a member of TextureError, so one function makes both
    // tables.
    const TextureRegistry& r = *p.registry;
    int32_t order[RegistryCapacity];
    for (int32_t t = 0; t < r.count; ++t) order[t] = t;
    const int32_t shown = std::min<int32_t>(TopErrorCount, r.count);
    const TextureError* errors = p.texture_errors;
    // Only the first `shown` places are put in order, the rest being of no interest. Equal errors
    // go by index, which makes the order the same on every run: errors 3.1, 5.0 and 3.1 give
    // textures 1, 0, 2, linked as texture-2, texture-1 and texture-3.
    std::partial_sort(order, order + shown, order + r.count, [&](int32_t a, int32_t b) {
        return errors[a].*figure > errors[b].*figure || (errors[a].*figure == errors[b].*figure && a < b);
    });
    put_format(p.page, "<table><tr><th>texture</th><th>%s</th></tr>", measure);
    for (int32_t i = 0; i < shown; ++i) {
        const int32_t t = order[i];
        put_format(p.page, "<tr><td><a href=\"#texture-%d\">", t + 1);
        put_lump_name(p.page, r.entries[t].name);
        put_format(p.page, "</a></td><td class=\"number\">%.2f</td></tr>", errors[t].*figure);
    }
    put(p.page, "</table>");
}

// The means of both colour errors over the run, and the textures with the largest of each, when
// re-coloured.
void put_largest_errors(Preview& p)
{
    const TextureRegistry& r = *p.registry;
    // Without re-coloured textures there is no difference to show, and the whole box is left out.
    if (!p.tiles.remapped || r.count == 0) return;
    double per_pixel = 0.0;
    double distant = 0.0;
    int64_t pixels = 0;
    // Each texture counts by its pixels, so that small ones do not weigh as much as large ones:
    // 100 pixels at 1.0 and 300 at 3.0 give 1000 / 400 = 2.5, not the plain mean of 2.0.
    for (int32_t t = 0; t < r.count; ++t) {
        const TextureError& e = p.texture_errors[t];
        per_pixel += e.per_pixel * static_cast<double>(e.pixels);
        distant += e.distant * static_cast<double>(e.pixels);
        pixels += e.pixels;
    }
    // With no pixels measured the sums are 0 and the divisor 1, so the page shows 0.00 and not the
    // result of 0 / 0.
    const double all = pixels > 0 ? static_cast<double>(pixels) : 1.0;
    put(p.page, "<div><h2>Largest colour errors</h2><p>Mean CIEDE2000 difference between the "
                "game colours<br>and the output colours of level 0: per pixel, and seen from a "
                "distance<br>(both images blurred by a Gaussian of one pixel in linear light).</p>");
    put_format(p.page, "<p>Over all %lld pixels: %.2f per pixel (%s), %.2f from a distance (%s).</p>",
               static_cast<long long>(pixels), per_pixel / all, colour_error_band(per_pixel / all),
               distant / all, colour_error_band(distant / all));
    put_error_legend(p.page);
    put(p.page, "<div class=\"boxes\">");
    put_largest_by(p, "per pixel", &TextureError::per_pixel);
    put_largest_by(p, "from a distance", &TextureError::distant);
    put(p.page, "</div></div>\n");
}

// Lists of repeats and renames this long or shorter are shown open; longer ones are one click
// away.
constexpr int32_t OpenListLength = 12;

// The textures dropped as repeats, each with the texture it repeats.
void put_repeats(Preview& p)
{
    const TextureRegistry& r = *p.registry;
    const RepeatList& list = r.repeat_list;
    // `repeats` counts every repeat, while the list may hold fewer. The summary therefore uses the
    // count, and the rows go by the list.
    if (r.repeats == 0) return;
    put_format(p.page, "<div><h2>Dropped as repeats</h2><details%s><summary>%d texture%s</summary>"
                       "<table><tr><th>entry</th><th>repeats</th></tr>",
               r.repeats <= OpenListLength ? " open" : "", r.repeats, r.repeats == 1 ? "" : "s");
    for (int32_t i = 0; i < list.count; ++i) {
        put(p.page, "<tr><td>");
        put_escaped(p.page, list.shown_paths[i]);
        // The index of the accepted texture that the dropped entry equals; its lump name is shown,
        // and the link goes to its tile.
        const int32_t t = list.repeated[i];
        put_format(p.page, "</td><td><a href=\"#texture-%d\">", t + 1);
        put_lump_name(p.page, r.entries[t].name);
        put(p.page, "</a></td></tr>");
    }
    // Accounts for repeats the list does not hold: 70 repeats with 64 listed end in "... and 6
    // more".
    if (r.repeats > list.count)
        put_format(p.page, "<tr><td>... and %d more</td><td></td></tr>", r.repeats - list.count);
    put(p.page, "</table></details></div>\n");
}

// The textures whose lumps carry another name than their own.
void put_renames(Preview& p)
{
    const TextureRegistry& r = *p.registry;
    // Counted in a pass of its own, because the summary and the choice of open or closed come
    // before the rows. Both passes must use the same test, or the count would not match the rows.
    int32_t renamed = 0;
    for (int32_t t = 0; t < r.count; ++t)
        if (std::strncmp(r.own_names[t], r.entries[t].name, wad::LumpNameSize) != 0) renamed += 1;
    if (renamed == 0) return;
    put_format(p.page, "<div><h2>Renamed</h2><details%s><summary>%d texture%s</summary>"
                       "<table><tr><th>own name</th><th>written as</th></tr>",
               renamed <= OpenListLength ? " open" : "", renamed, renamed == 1 ? "" : "s");
    for (int32_t t = 0; t < r.count; ++t) {
        if (std::strncmp(r.own_names[t], r.entries[t].name, wad::LumpNameSize) == 0) continue;
        put(p.page, "<tr><td>");
        put_lump_name(p.page, r.own_names[t]);
        put_format(p.page, "</td><td><a href=\"#texture-%d\">", t + 1);
        put_lump_name(p.page, r.entries[t].name);
        put(p.page, "</a></td></tr>");
    }
    put(p.page, "</table></details></div>\n");
}

// The light list written for Half-Life's lighting tool.
void put_light_list(Preview& p)
{
    const LightList* list = p.lights;
    // No list, or an empty one, leaves no box.
    if (list == nullptr || list->count == 0) return;
    const TextureRegistry& r = *p.registry;
    put(p.page, "<div><h2>Light list</h2><p>");
    put_escaped(p.page, list->path);
    put(p.page, "</p><table><tr><th>texture</th><th>red green blue</th><th>value</th></tr>");
    for (int32_t t = 0; t < r.count; ++t) {
        // The list's colours are indexed by texture, as the registry is, and only rows of textures
        // flagged as lights are shown.
        if ((r.flags[t] & wal::SurfaceLight) == 0) continue;
        put_format(p.page, "<tr><td><a href=\"#texture-%d\">", t + 1);
        put_lump_name(p.page, r.entries[t].name);
        put_format(p.page, "</a></td><td>%d %d %d</td><td class=\"number\">%d</td></tr>",
                   list->colours[t][0], list->colours[t][1], list->colours[t][2], r.values[t]);
    }
    put(p.page, "</table></div>\n");
}

// The heading is written even without warnings, so that a run with none says so. Warnings logged
// after this call do not reach the page.
void put_warnings(Preview& p)
{
    const WarningLog& log = warning_log();
    put_format(p.page, "<h2>Warnings</h2>");
    // Dropped warnings are checked as well as kept ones, so that a log that could only drop them
    // does not read "none".
    if (log.lines == 0 && log.dropped == 0) {
        put(p.page, "<p>none</p>");
        return;
    }
    put(p.page, "<pre>");
    // The log's length is passed along, so its text needs no terminator here; escaping keeps paths
    // and names in the warnings from being read as markup.
    put_escaped(p.page, log.text, log.used);
    if (log.dropped > 0) put_format(p.page, "... and %d more\n", log.dropped);
    put(p.page, "</pre>");
}

}  // namespace

// The header comes last in the file and is shown first (CSS order), so that its counts need no
// second pass.
void put_header(Preview& p)
{
    put(p.page, "<header><h1>Texmill preview</h1>\n<div class=\"boxes\">");
    put_settings(p);
    put_counts(p);
    put_largest_errors(p);
    put_repeats(p);
    put_renames(p);
    put_light_list(p);
    // Closes the row of boxes first, so that the warnings, whose lines can be long, take the full
    // width of the page below it.
    put(p.page, "</div>\n");
    put_warnings(p);
    put(p.page, "</header>\n");
}


namespace {

// One face, read back from its file and drawn at most SkyboxThumbnailSide pixels a side.
void put_face(Preview& p, const Skybox& set, int face, FaceBuffers& faces)
{
    // The face's name is also its CSS class, by which the page's style places it in the cross.
    put_format(p.page, "<figure class=\"%s\">", SkyboxFaces[face]);
    std::FILE* file = open_file(set.outputs[face], "rb");
    // A file that cannot be opened goes on as zero bytes, and no more than FaceEntryCapacity bytes
    // are read from one that can.
    const std::size_t size = file != nullptr ? std::fread(faces.entry, 1, FaceEntryCapacity, file) : 0;
    if (file != nullptr) std::fclose(file);
    int32_t width = 0;
    int32_t height = 0;
    // Stays 0 unless a PNG is made, which is what the message at the end goes by.
    std::size_t png = 0;
    if (decode_face(faces.entry, size, FaceForm::Tga, faces.rgb, width, height)) {
        const int32_t side = std::max(width, height);
        // The longer side becomes SkyboxThumbnailSide and the other follows in proportion: 512 x
        // 256 is drawn as 128 x 64. For 1024 x 4 the height would round down to 0, so 1 is the
        // least. A smaller face keeps its size.
        const int32_t w = side > SkyboxThumbnailSide ? std::max(1, width * SkyboxThumbnailSide / side) : width;
        const int32_t h = side > SkyboxThumbnailSide ? std::max(1, height * SkyboxThumbnailSide / side) : height;
        // Takes the nearest source pixel at or before each place: from 512 to 128 pixels, column 5
        // comes from column 20. The row is divided by h before it is multiplied by width, so that
        // it is rounded to a whole row; in another order the copy would start partway along one.
        // The products are 64-bit so that large faces do not overflow them.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                std::memcpy(p.thumbnail + 3 * (y * w + x),
                            faces.rgb + 3 * (int64_t{y} * height / h * width + int64_t{x} * width / w), 3);
        // No tile is in flight any more: the ring is free for the face's PNG.
        png = encode_rgb_png(p.arenas[0], p.tile_bytes, p.tile_ring.size, p.thumbnail, w, h);
        if (png > 0) {
            put_format(p.page, "<img width=\"%d\" height=\"%d\" alt=\"", w, h);
            put_escaped(p.page, set.name);
            put_format(p.page, "%s\" src=\"data:image/png;base64,", SkyboxFaces[face]);
            // The PNG lies in the tiles' ring and is turned into base64 from there, so no tile may
            // be queued until this returns.
            put_base64(p.page, p.tile_bytes, png);
            put(p.page, "\">");
        }
    }
    // Reached as well when the face did not decode. The figure still gets its caption and keeps
    // its place in the cross.
    if (png == 0) put(p.page, "<p>(no image: it could not be encoded)</p>");
    put_format(p.page, "<figcaption>%s</figcaption></figure>", SkyboxFaces[face]);
}

}  // namespace

// Belongs between the last texture written and close_preview: it borrows the tiles' ring, and its
// section goes inside the page's main element, which close_preview ends. The face files must
// already be complete on disk. One set of face buffers serves every face in turn, each overwriting
// the one before.
void preview_skyboxes(Preview& p, const Skyboxes& skyboxes, FaceBuffers& faces)
{
    if (skyboxes.written == 0) return;
    put(p.page, "<section id=\"skyboxes\"><h2>Skyboxes</h2><div class=\"tiles\">\n");
    for (int32_t i = 0; i < skyboxes.count; ++i) {
        const Skybox& set = skyboxes.sets[i];
        // A set that is not usable is passed over, so the page can show fewer sets than `count`.
        if (!set.usable) continue;
        put(p.page, "<article class=\"tile\"><h3>");
        put_escaped(p.page, set.name);
        put(p.page, "</h3><p>");
        put_escaped(p.page, set.shown);
        put(p.page, "</p><div class=\"cross\">");
        for (int f = 0; f < SkyboxFaceCount; ++f) put_face(p, set, f, faces);
        put(p.page, "</div></article>\n");
    }
    put(p.page, "</div></section>\n");
}

