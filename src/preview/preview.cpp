/*
 * Builds the preview page while the WAD files are written. For each texture, room is reserved in a
 * ring when it is queued, a worker fills that room with the tile's HTML, and the writer's thread
 * copies it into the page and gives the room back. The page's text goes through one buffer to an
 * output that is kept only if everything was written. Calls run from open_preview through the
 * files and their textures to close_preview, which adds the header last.
 */
#include "preview/preview.h"

#include "ground/report.h"
#include "ground/system.h"
#include "preview/sections.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// Images are drawn at twice their size where their column has room, never wider than nearly
// half the page, with their pixels kept square; a pair that does not fit side by side stacks.
constexpr const char* Style =
    "body{display:flex;flex-direction:column;margin:0;padding:1em 2em;background:#1d1f21;"
    "color:#ddd;font:14px/1.4 sans-serif}"
    "header{order:-1}.boxes{display:flex;flex-wrap:wrap;gap:0 3em;align-items:flex-start}"
    "a{color:#8cf}"
    "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:left;overflow-wrap:anywhere}"
    "td.number{text-align:right}table.legend{margin:.5em 0}summary{cursor:pointer}"
    "pre{background:#111;padding:.5em;white-space:pre-wrap;overflow-wrap:anywhere}"
    ".tiles{display:flex;flex-wrap:wrap;gap:12px}"
    ".tile{background:#2a2d30;padding:8px 10px;border-radius:4px;max-width:100%;box-sizing:border-box}"
    ".tile h3{margin:0;font-size:15px;overflow-wrap:anywhere}"
    ".tile p{margin:2px 0;color:#aaa;overflow-wrap:anywhere}"
    ".images{display:flex;flex-wrap:wrap;gap:8px}figure{margin:4px 0}"
    "figcaption{font-size:12px;color:#999}"
    "img{image-rendering:pixelated;image-rendering:crisp-edges;display:block;max-width:45vw;"
    "height:auto}"
    ".cross{display:grid;grid-template-columns:repeat(4,auto);gap:2px;justify-content:start}"
    ".up{grid-area:1/2}.lf{grid-area:2/1}.ft{grid-area:2/2}.rt{grid-area:2/3}.bk{grid-area:2/4}"
    ".dn{grid-area:3/2}";

}  // namespace

// Half a megabyte (1 << 19) a worker overtakes the fixed 3 MiB above six workers: eight get 4 MiB,
// while one to six share the 3 MiB.
std::size_t tile_ring_size(int32_t workers)
{
    return std::max(TileRingSize, static_cast<std::size_t>(workers) << 19);
}

// The arrays are left uninitialised, so that large room is not touched before it is used; the loop
// must therefore set the arena fields that need a starting value.
PreviewRoom allocate_preview_room(int32_t workers)
{
    assert(workers >= 1 && workers <= MaxThreads);
    PreviewRoom room;
    room.arenas = std::make_unique_for_overwrite<PngArena[]>(static_cast<std::size_t>(workers));
    room.blurs = std::make_unique_for_overwrite<BlurScratch[]>(static_cast<std::size_t>(workers));
    for (int32_t w = 0; w < workers; ++w) {
        room.arenas[w].limit = PngArenaSize;
        room.arenas[w].prepared = 0;
    }
    room.tiles = std::make_unique_for_overwrite<uint8_t[]>(tile_ring_size(workers));
    room.worker_count = workers;
    return room;
}

// The Preview keeps pointers to most of what it is given, and its tile context points into the
// Preview itself (dark, errors, texture_errors), so the arguments and the room must outlive it and
// it must not be copied or moved once open.
void open_preview(Preview& p, PreviewRoom& room, const Settings& settings,
                  const TextureRegistry& registry, const OutputLayout& layout,
                  const LightList* lights, const Palette& game, const Palette& target,
                  bool remapped, const GameNames* names, int32_t found, const SourcePalettes* palettes,
                  const Quake2Names* quake2, const ImageNames* images)
{
    p.settings = &settings;
    p.registry = &registry;
    p.lights = lights;
    p.tiles = {&registry, &layout, names, &game, &target, &p.dark, remapped, &p.errors,
               &p.game_light, &p.target_light, p.texture_errors, palettes, quake2, images, settings.images_path,
               settings.archive_path, false};
    FileStatus status;
    p.tiles.input_folder = status_of_path(settings.archive_path, true, status) && status.folder;
    p.found = found;
    p.file_count = 0;
    p.arenas = room.arenas.get();
    p.blurs = room.blurs.get();
    p.worker_count = room.worker_count;
    p.tile_bytes = room.tiles.get();
    start_ring(p.tile_ring, tile_ring_size(p.worker_count));
    // The error tables and linear palettes are filled only for a re-coloured run; otherwise they
    // hold nothing to be read.
    if (remapped) {
        start_colour_errors(p.errors, game, target);
        p.game_light = linear_palette(game);
        p.target_light = linear_palette(target);
    }
    // Light textures in a dark room: the fullbrights as they are, every other colour dimmed.
    const int64_t first_fullbright = candidate_count(settings.fullbright_count);
    // Index 255 is dimmed even when it lies past first_fullbright: were that 224, entries 224 to
    // 254 would keep their colour. A dimmed red of 200 becomes 50.
    for (int i = 0; i < PaletteColors; ++i) {
        const PaletteEntry& c = target.entries[i];
        const bool glows = i >= first_fullbright && i <= 254;
        p.dark.entries[i] = glows ? c : PaletteEntry{c.red / 4, c.green / 4, c.blue / 4};
    }
    p.file = create_output(p.output, settings.preview_path);
    start_text(p.page, p.buffer, sizeof p.buffer, p.file);
    // The text is started before this test, so later calls still have a buffer to append to when
    // there is no file; close_preview then returns false.
    if (p.file == nullptr) {
        p.page.failed = true;
        return;
    }
    // The page's own buffer gathers what goes to the file.
    std::setvbuf(p.file, nullptr, _IONBF, 0);
    put(p.page, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                "<meta name=\"viewport\" content=\"width=device-width\">"
                "<title>Texmill preview</title><style>");
    put(p.page, Style);
    put(p.page, "</style></head>\n<body>\n<main>\n");
}

// Copies the whole name array, so plan.name must be at least as long. The count goes up before the
// section's id is written: the first file is file-1, the number put_counts links to. At most
// MaxOutputFiles files may be started.
void preview_file_started(Preview& p, const WadFilePlan& plan)
{
    PreviewFile& file = p.files[p.file_count];
    std::memcpy(file.name, plan.name, sizeof file.name);
    file.lumps = plan.lump_count;
    file.size = 0;
    p.file_count += 1;
    put_format(p.page, "<section id=\"file-%d\"><h2>", p.file_count);
    put_escaped(p.page, plan.name);
    put_format(p.page, " <small>(%d textures)</small></h2><div class=\"tiles\">\n", plan.texture_count);
}

// When the ring is full nothing has changed yet, so the same texture can be queued again after a
// written tile has given back its room. With no file behind it, the tile's text can never reach
// the disk from a worker.
bool preview_texture_queued(Preview& p, int32_t slot, int32_t index)
{
    assert(slot >= 0 && slot < MaxSlots);
    const std::size_t size = tile_text_size(p.tiles, index);
    const std::size_t at = ring_take(p.tile_ring, size);
    if (at == NoRoom) return false;
    start_text(p.tile_texts[slot], reinterpret_cast<char*>(p.tile_bytes + at), size, nullptr);
    p.tile_ends[slot] = at + size;
    return true;
}

// Scratch room is picked by worker and text by slot, so workers running at once share neither as
// long as a slot holds one texture at a time.
void preview_texture_made(Preview& p, int32_t worker, int32_t slot, int32_t index,
                          const uint8_t* record, const uint8_t* lump)
{
    assert(worker >= 0 && worker < p.worker_count);
    make_tile(p.tiles, p.arenas[worker], p.blurs[worker], index, record, lump, p.tile_texts[slot]);
}

void preview_texture_written(Preview& p, int32_t slot, int32_t)
{
    const HtmlText& text = p.tile_texts[slot];
    // The room holds any tile; one that did not fit would leave the page incomplete.
    if (text.failed) p.page.failed = true;
    // The tile must be in the page before its room goes back, since the next texture queued may
    // overwrite it.
    put(p.page, text.data, text.used);
    ring_give_back(p.tile_ring, p.tile_ends[slot]);
}

// The size goes to the file started last, so one file must be finished before the next is started.
void preview_file_finished(Preview& p, const WadFilePlan&, int64_t size)
{
    p.files[p.file_count - 1].size = size;
    put(p.page, "</div></section>\n");
}

bool close_preview(Preview& p)
{
    if (p.file != nullptr) {
        put(p.page, "</main>\n");
        put_header(p);
        put(p.page, "</body></html>\n");
        flush_text(p.page);
        // Closing can fail too, so its result counts before the output is kept or discarded. The
        // pointer is then cleared, and a second call writes nothing and returns the same answer.
        if (std::fclose(p.file) != 0) p.page.failed = true;
        p.file = nullptr;
        if (p.page.failed)
            discard_output(p.output);
        else if (!complete_output(p.output))
            p.page.failed = true;
    }
    return !p.page.failed;
}
