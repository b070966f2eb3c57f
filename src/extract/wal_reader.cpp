#include "extract/wal_reader.h"

#include "ground/report.h"
#include "ground/text.h"

#include <cassert>
#include <cstdio>

bool is_texture_entry(const char* name)
{
    return ends_with_folded(name, "wal");
}

int32_t walk_archive(Input& input, uint8_t* buffer, InputMemory& memory, RunFiles& files,
                     Texture& texture, bool multiples_of_16, const TextureVisitor& visit)
{
    ArchiveEntry entry;
    int32_t found = 0;
    InputVisitor visitor{
        [] { std::printf("extracting textures to temp file\n"); },
        [](const char* name) { return is_texture_entry(name); },
        [&](const InputEntry& item) {
            stop_if_interrupted();
            ++found;
            copy_cut(entry.name, item.name, MaxEntryPathLength);
            copy_cut(entry.shown, item.shown, MaxEntryPathLength);
            if (read_texture(item.source, entry.shown, texture, multiples_of_16)) visit(entry, texture);
        }};
    walk_input(input, {buffer, TextureEntryCapacity}, memory, visitor, files);
    return found;
}

bool read_texture(const EntrySource& source, const char* entry_name, Texture& texture,
                  bool multiples_of_16)
{
    uint8_t bytes[wal::HeaderSize];
    if (!read_entry(source, 0, bytes, sizeof bytes)) {
        warning("Warning: cannot read texture %s, skipped\n", entry_name);
        return false;
    }
    texture.header = wal::decode_header(bytes);
    const wal::Header& header = texture.header;

    if (!texture_size_supported(header.width, header.height)) {
        warning("Warning: texture %s has unsupported size %dx%d, skipped\n", entry_name,
                header.width, header.height);
        return false;
    }
    if (multiples_of_16 && (header.width % 16 != 0 || header.height % 16 != 0)) {
        warning("Warning: texture %s is %dx%d, not a multiple of 16, skipped\n", entry_name,
                header.width, header.height);
        return false;
    }

    int64_t total = 0;
    bool back_to_back = true;
    for (int k = 0; k < MipLevels; ++k) {
        const int64_t size = mip_level_size(header.width, header.height, k);
        texture.level_sizes[k] = static_cast<int32_t>(size);
        back_to_back = back_to_back &&
                       int64_t{header.mip_offsets[k]} == int64_t{header.mip_offsets[0]} + total;
        total += size;
    }
    assert(total <= TexturePixelCapacity);
    // The usual WAL keeps its levels back to back: then one read takes all four.
    if (back_to_back) {
        if (!read_entry(source, header.mip_offsets[0], texture.pixels,
                        static_cast<std::size_t>(total))) {
            warning("Warning: cannot read texture %s, skipped\n", entry_name);
            return false;
        }
        return true;
    }
    uint8_t* level = texture.pixels;
    for (int k = 0; k < MipLevels; ++k) {
        const int32_t size = texture.level_sizes[k];
        // An empty level (a texture narrower than 8 pixels) is always read in full.
        if (size > 0 && !read_entry(source, header.mip_offsets[k], level,
                                    static_cast<std::size_t>(size))) {
            warning("Warning: cannot read texture %s, skipped\n", entry_name);
            return false;
        }
        level += size;
    }
    return true;
}
