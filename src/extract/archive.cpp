#include "extract/archive.h"

#include "extract/bytes.h"
#include "run/run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/types.h>

namespace {

// Reads up to `size` bytes at `offset`; returns how many were read (0 for a negative offset or
// a failed seek).
std::size_t read_upto(std::FILE* file, int64_t offset, void* buffer, std::size_t size)
{
    if (offset < 0) return 0;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, size, file);
}

// Reads exactly `size` bytes at `offset`; false for a negative offset, a failed seek or a short
// read.
bool read_at(std::FILE* file, int64_t offset, void* buffer, std::size_t size)
{
    return read_upto(file, offset, buffer, size) == size;
}

// Copies a name field that need not be terminated inside the field.
template <std::size_t N>
void copy_name_field(char (&name)[N], const uint8_t* field)
{
    std::size_t length = 0;
    while (length < N - 1 && field[length] != 0) ++length;
    std::memcpy(name, field, length);
    name[length] = '\0';
}

}  // namespace

bool is_texture_entry(const char* name)
{
    std::size_t length = std::strlen(name);
    if (length < 3) return false;
    const char* tail = name + length - 3;
    for (int i = 0; i < 3; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "wal"[i]) return false;
    }
    return true;
}

std::FILE* open_archive(const Settings& settings)
{
    std::error_code error;
    std::FILE* archive = nullptr;
    if (!std::filesystem::is_directory(settings.archive_path, error))
        archive = std::fopen(settings.archive_path, "rb");
    if (archive == nullptr) fatal("Error: cannot access %s\n", settings.archive_path);
    return archive;
}

void walk_archive(std::FILE* archive, Texture& texture, bool multiples_of_16,
                  const TextureVisitor& visit)
{
    uint8_t header[ArchiveHeaderSize];
    const bool header_read = read_at(archive, 0, header, sizeof header);
    std::printf("extracting textures to temp file\n");
    if (!header_read) {
        std::printf("Warning: archive directory is cut short, walk stopped\n");
        return;
    }
    const int64_t directory_offset = get_le32(header + ArchiveDirectoryOffsetAt);
    const int64_t directory_length = get_le32(header + ArchiveDirectoryLengthAt);

    // The directory is read 64 entries at a time; an entry counts only when all its 64 bytes
    // could be read, exactly as if each were read on its own.
    constexpr int64_t ChunkSize = 64 * DirEntrySize;
    uint8_t chunk[ChunkSize];
    int64_t chunk_start = -ChunkSize;
    std::size_t chunk_bytes = 0;
    for (int64_t d = 0; d < directory_length; d += DirEntrySize) {
        if (d >= chunk_start + ChunkSize) {
            // The entries left start below the length, and the last one is read in full.
            const int64_t entries_left = (directory_length - d + DirEntrySize - 1) / DirEntrySize;
            const int64_t wanted = std::min(ChunkSize, entries_left * DirEntrySize);
            chunk_start = d;
            chunk_bytes = read_upto(archive, directory_offset + d, chunk,
                                    static_cast<std::size_t>(wanted));
        }
        const auto at = static_cast<std::size_t>(d - chunk_start);
        if (at + DirEntrySize > chunk_bytes) {
            std::printf("Warning: archive directory is cut short, walk stopped\n");
            return;
        }
        const uint8_t* record = chunk + at;
        ArchiveEntry entry;
        copy_name_field(entry.name, record);
        entry.data_offset = get_le32(record + EntryDataOffsetAt);
        entry.data_length = get_le32(record + EntryDataLengthAt);

        if (!is_texture_entry(entry.name)) continue;
        if (read_texture(archive, entry, texture, multiples_of_16)) visit(entry, texture);
    }
}

bool read_texture(std::FILE* archive, const ArchiveEntry& entry, Texture& texture,
                  bool multiples_of_16)
{
    uint8_t header[TextureHeaderSize];
    if (!read_at(archive, entry.data_offset, header, sizeof header)) {
        std::printf("Warning: cannot read texture %s, skipped\n", entry.name);
        return false;
    }
    copy_name_field(texture.name, header);
    texture.width = get_le32(header + TextureWidthAt);
    texture.height = get_le32(header + TextureHeightAt);
    for (int k = 0; k < MipLevels; ++k)
        texture.mip_offsets[k] = get_le32(header + TextureMipOffsetsAt + 4 * k);
    copy_name_field(texture.animation_name, header + TextureAnimationNameAt);
    texture.flags = get_le32(header + TextureFlagsAt);
    texture.contents = get_le32(header + TextureContentsAt);

    if (!texture_size_supported(texture.width, texture.height)) {
        std::printf("Warning: texture %s has unsupported size %dx%d, skipped\n", entry.name,
                    texture.width, texture.height);
        return false;
    }
    if (multiples_of_16 && (texture.width % 16 != 0 || texture.height % 16 != 0)) {
        std::printf("Warning: texture %s is %dx%d, not a multiple of 16, skipped\n", entry.name,
                    texture.width, texture.height);
        return false;
    }

    int64_t total = 0;
    bool back_to_back = true;
    for (int k = 0; k < MipLevels; ++k) {
        const int64_t size = mip_level_size(texture.width, texture.height, k);
        texture.level_sizes[k] = static_cast<int32_t>(size);
        back_to_back = back_to_back && int64_t{texture.mip_offsets[k]} ==
                                           int64_t{texture.mip_offsets[0]} + total;
        total += size;
    }
    // The usual WAL keeps its levels back to back: then one read takes all four.
    if (back_to_back) {
        if (!read_at(archive, int64_t{entry.data_offset} + texture.mip_offsets[0], texture.pixels,
                     static_cast<std::size_t>(total))) {
            std::printf("Warning: cannot read texture %s, skipped\n", entry.name);
            return false;
        }
        return true;
    }
    uint8_t* level = texture.pixels;
    for (int k = 0; k < MipLevels; ++k) {
        const int32_t size = texture.level_sizes[k];
        // An empty level (a texture narrower than 8 pixels) is always read in full.
        if (size > 0 && !read_at(archive, int64_t{entry.data_offset} + texture.mip_offsets[k],
                                 level, static_cast<std::size_t>(size))) {
            std::printf("Warning: cannot read texture %s, skipped\n", entry.name);
            return false;
        }
        level += size;
    }
    return true;
}
