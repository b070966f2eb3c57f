/*
 * Finds the WAL textures of an input and reads them one after another into a single Texture
 * supplied by the caller. walk_archive gives walk_input a name filter and a callback that passes
 * each match to read_texture, which checks the size from the header before it reads any pixels.
 * Only textures read in full reach the visitor, and the next entry overwrites them, so a visitor
 * must copy whatever it wants to keep.
 */
#include "extract/archive.h"

#include "ground/bytes.h"
#include "ground/report.h"
#include "ground/text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/types.h>

bool is_texture_entry(const char* name)
{
    return ends_with_folded(name, "wal");
}

int32_t walk_archive(Input& input, uint8_t* buffer, FolderMemory& folders, Texture& texture,
                     bool multiples_of_16, const TextureVisitor& visit)
{
    ArchiveEntry entry;
    int32_t found = 0;
    InputVisitor visitor{
        [] { std::printf("extracting textures to temp file\n"); },
        [](const char* name) { return is_texture_entry(name); },
        [&](const InputEntry& item) {
            // Counted before the read, so skipped textures are included in the result.
            ++found;
            std::snprintf(entry.name, sizeof entry.name, "%s", item.name);
            if (read_texture(item.source, entry.name, texture, multiples_of_16)) visit(entry, texture);
        }};
    walk_input(input, {buffer, TextureEntryCapacity}, folders, visitor);
    return found;
}

bool read_texture(const EntrySource& source, const char* entry_name, Texture& texture,
                  bool multiples_of_16)
{
    uint8_t header[TextureHeaderSize];
    if (!read_entry(source, 0, header, sizeof header)) {
        warning("Warning: cannot read texture %s, skipped\n", entry_name);
        return false;
    }
    // The fields are filled before the checks below, so after a false return `texture` holds a
    // partly updated mix.
    copy_name_field(texture.name, header);
    texture.width = get_le32(header + TextureWidthAt);
    texture.height = get_le32(header + TextureHeightAt);
    for (int k = 0; k < MipLevels; ++k)
        texture.mip_offsets[k] = get_le32(header + TextureMipOffsetsAt + 4 * k);
    copy_name_field(texture.animation_name, header + TextureAnimationNameAt);
    texture.flags = get_le32(header + TextureFlagsAt);
    texture.contents = get_le32(header + TextureContentsAt);

    // Must come before any pixel read: it keeps the four levels within `pixels`. At 512 x 512 they
    // take 262144 + 65536 + 16384 + 4096 bytes, exactly its capacity.
    if (!texture_size_supported(texture.width, texture.height)) {
        warning("Warning: texture %s has unsupported size %dx%d, skipped\n", entry_name,
                texture.width, texture.height);
        return false;
    }
    if (multiples_of_16 && (texture.width % 16 != 0 || texture.height % 16 != 0)) {
        warning("Warning: texture %s is %dx%d, not a multiple of 16, skipped\n", entry_name,
                texture.width, texture.height);
        return false;
    }

    // `total` is where the next level should start relative to level 0. A 64 x 64 texture with its
    // first offset at 100 is back to back when the others are 4196, 5220 and 5476.
    int64_t total = 0;
    bool back_to_back = true;
    for (int k = 0; k < MipLevels; ++k) {
        const int64_t size = mip_level_size(texture.width, texture.height, k);
        texture.level_sizes[k] = static_cast<int32_t>(size);
        // Compared in 64 bits because the offsets come from the file and the sum could overflow
        // 32.
        back_to_back = back_to_back && int64_t{texture.mip_offsets[k]} ==
                                           int64_t{texture.mip_offsets[0]} + total;
        total += size;
    }
    // The usual WAL keeps its levels back to back: then one read takes all four.
    if (back_to_back) {
        if (!read_entry(source, texture.mip_offsets[0], texture.pixels,
                        static_cast<std::size_t>(total))) {
            warning("Warning: cannot read texture %s, skipped\n", entry_name);
            return false;
        }
        return true;
    }
    // Advances by each level's size, so the levels end up packed in `pixels` wherever they lie in
    // the entry.
    uint8_t* level = texture.pixels;
    for (int k = 0; k < MipLevels; ++k) {
        const int32_t size = texture.level_sizes[k];
        // An empty level (a texture narrower than 8 pixels) is always read in full.
        if (size > 0 && !read_entry(source, texture.mip_offsets[k], level,
                                    static_cast<std::size_t>(size))) {
            warning("Warning: cannot read texture %s, skipped\n", entry_name);
            return false;
        }
        level += size;
    }
    return true;
}
