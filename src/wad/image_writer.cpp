/*
 * Takes the textures through one reused room, one at a time: the staged record is read, make_lump
 * turns it into a lump, and each wanted level of that lump is encoded as a PNG in memory before
 * any file is opened. Because the room is shared, a texture must be finished, observer calls
 * included, before the next is read. A file that fails ends the run through fail, while a path
 * that leaves the folder only costs its own texture.
 */
#include "wad/image_writer.h"

#include "formats/wad.h"
#include "ground/bytes.h"
#include "ground/output.h"
#include "ground/report.h"
#include "ground/system.h"
#include "ground/text.h"
#include "wad/lump.h"
#include "wad/png.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The room one texture takes: its record, its lump, and a PNG of its largest level.
struct TextureImageRoom {
    uint8_t record[RecordCapacity];
    // make_lump leaves the palette's part of this room unwritten; the PNGs get their palette from
    // lump_palette instead.
    uint8_t lump[RecordCapacity + wad::PaletteTrailerSize];
    uint8_t png[PngCapacity];
    PngArena arena;
    DitherScratch dither;
};

// The path of texture `t`'s file with `tail` (".png", ".mip1.png", ".wal_json").
std::string file_path(const ImageOutput& output, int32_t t, const char* tail)
{
    std::string path(output.settings.images_path);
    path += '/';
    path += output.names.paths[t];
    path += tail;
    return path;
}

// Writes one file whole under a temporary name and moves it into place; false when that fails,
// with `created` whether it could be created at all.
bool write_file(const std::string& path, const uint8_t* bytes, std::size_t size, bool& created)
{
    // A texture's path may hold folders of its own, so the file's folder is made here, not just
    // the images folder.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) (void)create_folders(path.substr(0, slash).c_str());
    OutputFile out;
    std::FILE* file = create_output(out, path.c_str());
    created = file != nullptr;
    if (!created) return false;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    // fclose stands first so that it runs even after a short fwrite; buffered bytes may also fail
    // only at this point, so its result counts as part of the write.
    written = std::fclose(file) == 0 && written;
    if (!written) discard_output(out);
    return written && complete_output(out);
}

// The palette texture `t`'s lump carries: the target palette when re-coloured or in WAD2, else
// (WAD3) its own.
Palette lump_palette(const ImageOutput& output, int32_t t)
{
    if (recolours(output.recolourer) || !output.settings.halflife) return output.target_palette;
    return source_palette(output.palettes, output.registry.palettes[t]);
}

// ericw-tools' description of a Quake II texture's surface beside its image.
std::string wal_json(const ImageOutput& output, int32_t t)
{
    const TextureRegistry& r = output.registry;
    std::string text = "{\n";
    text += "    \"contents\": " + std::to_string(r.contents[t]) + ",\n";
    text += "    \"flags\": " + std::to_string(r.flags[t]) + ",\n";
    text += "    \"value\": " + std::to_string(r.values[t]);
    // The comma that follows the value is written only together with the animation, so the object
    // stays valid JSON without one.
    if (r.animation_names[t][0] != '\0') {
        text += ",\n    \"animation\": \"";
        for (const char* c = r.animation_names[t]; *c != '\0'; ++c) {
            // As a signed char, a byte from 0x80 up would be negative and pass the control
            // character test below; unsigned, it is copied unchanged.
            const auto u = static_cast<unsigned char>(*c);
            if (u == '"' || u == '\\') text += '\\';
            if (u < 0x20) {
                char escaped[8];
                // A tab, byte 9, becomes a backslash and u0009: six characters and the terminator,
                // which fit in the eight.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                text += escaped;
            } else {
                text += *c;
            }
        }
        text += '"';
    }
    text += "\n}\n";
    return text;
}

[[noreturn]] void fail(bool created, const std::string& path, int32_t written)
{
    fatal(created ? "Error: cannot write to %s, %d textures written before it\n"
                  : "Error: cannot create %s, %d textures written before it\n",
          path.c_str(), written);
}

// Writes texture `t`'s images (and its surface) from its lump; fatal when a file fails.
void write_texture(const ImageOutput& output, TextureImageRoom& room, int32_t t, int32_t written)
{
    const uint8_t* lump = room.lump;
    // The sides come from the lump's header rather than the staged record, because a rebuilt sky
    // has other sides than its record.
    const int32_t width = get_le32(lump + wad::TextureWidthAt);
    const int32_t height = get_le32(lump + wad::TextureHeightAt);
    const Palette palette = lump_palette(output, t);
    // A fence by its file's name, as the image is read back.
    const char* file = std::strrchr(output.names.paths[t], '/');
    const bool fence = (file != nullptr ? file + 1 : output.names.paths[t])[0] == '{';
    const uint8_t* level = lump + wad::TextureHeaderSize;
    const int levels = output.settings.mips ? MipLevels : 1;
    for (int k = 0; k < levels; ++k) {
        const int32_t w = width >> k;
        const int32_t h = height >> k;
        // A small side can shift down to nothing, as 4 >> 3 is 0, and a PNG cannot have an empty
        // side: such a level gets no file.
        if (w > 0 && h > 0) {
            const std::size_t size = encode_png(room.arena, room.png, sizeof room.png, level, w, h, palette, fence, Deflate::Thorough);
            char tail[16];
            std::snprintf(tail, sizeof tail, k == 0 ? ".png" : ".mip%d.png", k);
            const std::string path = file_path(output, t, tail);
            // Starts true so that an image that could not be encoded (size 0, where write_file is
            // never called) is reported as a failed write, not a failed creation.
            bool created = true;
            if (size == 0 || !write_file(path, room.png, size, created)) fail(created, path, written);
        }
        // Moves on even past a level without a file, since the levels lie one after another in the
        // lump; the size is worked out from the sides of level 0 and k.
        level += mip_level_size(width, height, k);
    }
    if (output.registry.games[t] != SourceGame::Quake2) return;
    const std::string text = wal_json(output, t);
    const std::string path = file_path(output, t, ".wal_json");
    bool created = true;
    if (!write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), created))
        fail(created, path, written);
}

}  // namespace

bool image_output_replaces_input(const ImageOutput& output, RunFiles& files, std::string& refused)
{
    for (int32_t t = 0; t < output.registry.count; ++t) {
        if (output.names.leaves[t]) continue;
        // The tails are tried whatever the settings and the texture's game. A new kind of file in
        // write_texture needs its tail here too. After a false result `refused` merely holds the
        // last path tried.
        for (const char* tail : {".png", ".mip1.png", ".mip2.png", ".mip3.png", ".wal_json"}) {
            refused = file_path(output, t, tail);
            if (replaces_run_input(files, refused.c_str())) return true;
        }
    }
    return false;
}

void write_image_files(const ImageOutput& output)
{
    const TextureRegistry& registry = output.registry;
    (void)create_folders(output.settings.images_path);
    // The room starts with unset bytes, so the fields that are read before they are written must
    // be set by hand below; write_png resets the arena's `used` itself for each image.
    const auto room = std::make_unique_for_overwrite<TextureImageRoom>();
    room->arena.limit = PngArenaSize;
    room->arena.prepared = 0;
    room->dither.source_palette = -1;
    // A copy, because the caller's recolourer is const and the scratch it is pointed at lives only
    // as long as this call.
    Recolourer recolourer = output.recolourer;
    recolourer.scratch = &room->dither;
    start_recolouring(recolourer);

    // The page sees the images as the lumps of one file, one at a time.
    const WadObserver* observer = output.observer;
    WadFilePlan plan{0, registry.count, 0, 0, registry.count, {}};
    copy_cut(plan.name, output.settings.images_path, MaxPathLength);
    if (observer != nullptr) observer->file_started(observer->context, plan);
    int32_t written = 0;
    int64_t total = 0;
    for (int32_t t = 0; t < registry.count; ++t) {
        // Asked between textures, when no image file is open.
        stop_if_interrupted();
        if (output.names.leaves[t]) {
            warning("Warning: path %s leaves the output folder, skipped\n", registry.shown_paths[t]);
            continue;
        }
        const wad::LumpEntry& entry = registry.entries[t];
        if (!read_staged_at(output.staging, entry.data_offset, room->record, static_cast<std::size_t>(entry.size)))
            fatal("Error: cannot read from %s\n", StagingPath);
        // Record and lump need separate rooms: a dithered lump or a rebuilt sky cannot be made in
        // place, and the observer is shown both.
        make_lump(recolourer, registry, output.layout, t, room->record, room->lump);
        write_texture(output, *room, t, written);
        written += 1;
        // Counts the lump's size in the layout, not the bytes of the PNG files.
        total += output.layout.lump_sizes[t];
        // With one texture in flight the slot is always 0. The files are already written here, so
        // an observer that declines the texture only misses it; nothing waits or is tried again,
        // unlike in queue_texture.
        if (observer != nullptr && observer->texture_queued(observer->context, 0, t)) {
            observer->texture_made(observer->context, 0, 0, t, room->record, room->lump);
            observer->texture_written(observer->context, 0, t);
        }
    }
    if (observer != nullptr) observer->file_finished(observer->context, plan, total);
    std::printf("textures written to %s: %d\n", output.settings.images_path, written);
}
