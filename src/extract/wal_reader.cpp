#include "extract/wal_reader.h"

#include "extract/image_reader.h"
#include "extract/mip_reader.h"
#include "palette/palette.h"
#include "palette/source_palettes.h"
#include "ground/memory.h"
#include "ground/report.h"
#include "ground/text.h"

#include <cassert>
#include <cstdio>
#include <memory>

bool is_texture_entry(const char* name)
{
    return ends_with_folded(name, "wal");
}

GamePaletteNeed game_palette_wanted(const char* input_path, uint8_t* buffer, InputMemory& memory)
{
    FileStatus status;
    const bool folder = status_of_path(input_path, true, status) && status.folder;
    // Opened by its name alone: any other input would be read before the palette is loaded.
    InputKind kind = InputKind::Pak;
    if (!folder && is_container_entry(input_path) &&
        probe_input(input_path, &kind) == InputOpening::Opened && kind == InputKind::Textures)
        return GamePaletteNeed::No;
    if (status_of_path(GamePalettePath, true, status)) return GamePaletteNeed::Unknown;
    Input input;
    if (try_open_input(input_path, input) != InputOpening::Opened) return GamePaletteNeed::Yes;
    // An input with WAL entries, or with no WAD or map either, needs the palette as it always
    // did. A file of textures is visited whatever its name, and only it.
    bool wal_found = false;
    bool container_found = false;
    const InputVisitor names{[] {},
                             [&](const char* name) {
                                 wal_found = wal_found || is_texture_entry(name);
                                 // Images need the palette only where WALs do.
                                 container_found = container_found || is_container_entry(name) || is_image_entry(name);
                                 return false;
                             },
                             [&](const InputEntry&) { container_found = true; }, {}};
    const auto files = allocate_zeroed<RunFiles>();
    quiet_warnings(true);
    walk_input(input, {buffer, TextureEntryCapacity}, memory, names, *files);
    quiet_warnings(false);
    return wal_found || !container_found ? GamePaletteNeed::Yes : GamePaletteNeed::No;
}

namespace {

// The whole WAL entry beside its levels: in memory already, or read into `buffer` (which the
// walk does not use for an entry in a file).
void keep_entry(const InputEntry& item, uint8_t* buffer, Texture& texture)
{
    const EntrySource& source = item.source;
    const bool whole = item.length >= 0 && item.length <= static_cast<int64_t>(TextureEntryCapacity) &&
                       (source.file != nullptr || static_cast<int64_t>(source.size) == item.length);
    if (!whole) {
        warning("Warning: %s is larger than a WAL of 512 x 512 needs, written as its header and levels\n", item.shown);
        return;
    }
    const auto size = static_cast<std::size_t>(item.length);
    if (source.file == nullptr) {
        texture.entry = source.bytes;
    } else {
        if (!read_entry(source, 0, buffer, size)) return;
        texture.entry = buffer;
    }
    texture.entry_size = static_cast<int32_t>(size);
}

// Is the one file of the input an image?
bool entry_is_image(const InputEntry& item)
{
    uint8_t first[ImageKindBytes];
    const std::size_t read = read_entry_upto(item.source, 0, first, sizeof first);
    return image_kind(first, read) != ImageKind::None;
}

}  // namespace

int32_t walk_archive(Input& input, uint8_t* buffer, InputMemory& memory, RunFiles& files,
                     SourcePalettes& palettes, Texture& texture, bool multiples_of_16, bool keep_entries,
                     const TextureVisitor& visit, ImageReading* images)
{
    ArchiveEntry entry;
    int32_t found = 0;
    // A WAD or map in an archive is read whole, into room grown to its size.
    std::unique_ptr<uint8_t[]> whole;
    std::size_t whole_capacity = 0;
    bool too_large = false;
    const bool one_file = input.kind == InputKind::Textures;
    const auto image_entry = [&](const char* name) { return images != nullptr && reads_image(*images, name); };
    // Images are read a few at a time on the threads; what comes after them waits until they
    // are handed on.
    const auto finish = [&] {
        if (images != nullptr) finish_images(*images, palettes, visit);
    };
    InputVisitor visitor{
        [] { say("extracting textures to temp file\n"); },
        [&](const char* name) { return is_texture_entry(name) || is_container_entry(name) || image_entry(name); },
        [&](const InputEntry& item) {
            stop_if_interrupted();
            if (images != nullptr && (one_file ? entry_is_image(item) : image_entry(item.name))) {
                ++found;
                queue_image(*images, item, palettes, visit);
                return;
            }
            finish();
            copy_cut(entry.name, item.name, MaxEntryPathLength);
            copy_cut(entry.shown, item.shown, MaxEntryPathLength);
            entry.container_length = 0;
            entry.path_leaves = false;
            texture.entry = nullptr;
            texture.entry_size = 0;
            texture.surface_from_name = false;
            texture.from_image = false;
            if (one_file || is_container_entry(item.name)) {
                if (too_large)
                    warning("Warning: %s is larger than %d MiB, skipped\n", entry.shown,
                            static_cast<int>(MaxContainerEntrySize >> 20));
                else
                    found += read_container(item.source, entry, palettes, texture, multiples_of_16, visit);
                return;
            }
            // The input holds Quake II textures: the game palette's line stays.
            release_transcript(true);
            ++found;
            entry.path_leaves = path_leaves_folder(item.stored);
            if (!read_texture(item.source, entry.shown, texture, multiples_of_16)) return;
            if (keep_entries) keep_entry(item, buffer, texture);
            visit(entry, texture);
        },
        [&](const char* name, int64_t size) {
            const bool image = image_entry(name);
            const int64_t limit = image ? MaxImageFileSize : MaxContainerEntrySize;
            too_large = !image && size > MaxContainerEntrySize;
            if (!(image || is_container_entry(name)) || too_large) return EntryBuffer{buffer, TextureEntryCapacity};
            const auto wanted = static_cast<std::size_t>(size < 0 || size > limit ? limit : size);
            if (wanted > whole_capacity) {
                whole = std::make_unique_for_overwrite<uint8_t[]>(wanted);
                whole_capacity = wanted;
            }
            return EntryBuffer{whole.get(), wanted};
        }};
    walk_input(input, {buffer, TextureEntryCapacity}, memory, visitor, files);
    finish();
    return found;
}

bool texture_size_taken(const char* shown, int32_t width, int32_t height, bool multiples_of_16)
{
    if (!texture_size_supported(width, height)) {
        warning("Warning: texture %s has unsupported size %dx%d, skipped\n", shown, width, height);
        return false;
    }
    // With the flag set, 64x24 is skipped because 24 % 16 is 8. Both sides are known to be
    // positive here.
    if (multiples_of_16 && (width % 16 != 0 || height % 16 != 0)) {
        warning("Warning: texture %s is %dx%d, not a multiple of 16, skipped\n", shown, width, height);
        return false;
    }
    return true;
}

// The size must have passed texture_size_supported first, as that bound is what keeps the four
// levels within `pixels`. On failure `pixels` may be partly overwritten.
bool read_levels(const EntrySource& source, const char* shown, Texture& texture)
{
    const wal::Header& header = texture.header;
    int64_t total = 0;
    bool back_to_back = true;
    for (int k = 0; k < MipLevels; ++k) {
        const int64_t size = mip_level_size(header.width, header.height, k);
        texture.level_sizes[k] = static_cast<int32_t>(size);
        // Compared in 64 bits so that a large offset plus the running total cannot overflow. A
        // 64x32 texture has levels of 2048, 512, 128 and 32 bytes, so offsets 100, 2148, 2660 and
        // 2788 count as back to back.
        back_to_back = back_to_back &&
                       int64_t{header.mip_offsets[k]} == int64_t{header.mip_offsets[0]} + total;
        total += size;
    }
    assert(total <= TexturePixelCapacity);
    // The usual texture keeps its levels back to back: then one read takes all four.
    if (back_to_back) {
        if (!read_entry(source, header.mip_offsets[0], texture.pixels,
                        static_cast<std::size_t>(total))) {
            warning("Warning: cannot read texture %s, skipped\n", shown);
            return false;
        }
        return true;
    }
    // Scattered levels are still packed without gaps in `pixels`, so both paths leave the same
    // layout.
    uint8_t* level = texture.pixels;
    for (int k = 0; k < MipLevels; ++k) {
        const int32_t size = texture.level_sizes[k];
        // An empty level (a texture narrower than 8 pixels) is always read in full.
        if (size > 0 && !read_entry(source, header.mip_offsets[k], level,
                                    static_cast<std::size_t>(size))) {
            warning("Warning: cannot read texture %s, skipped\n", shown);
            return false;
        }
        level += size;
    }
    return true;
}

bool read_texture(const EntrySource& source, const char* entry_name, Texture& texture,
                  bool multiples_of_16)
{
    uint8_t bytes[wal::HeaderSize];
    if (!read_entry(source, 0, bytes, sizeof bytes)) {
        warning("Warning: cannot read texture %s, skipped\n", entry_name);
        return false;
    }
    // The header, game and palette are replaced before the size check, so after a false return
    // `texture` mixes new fields with old pixels.
    texture.header = wal::decode_header(bytes);
    texture.game = SourceGame::Quake2;
    texture.palette = QuakeTwoPalette;
    const wal::Header& header = texture.header;
    if (!texture_size_taken(entry_name, header.width, header.height, multiples_of_16)) return false;
    return read_levels(source, entry_name, texture);
}
