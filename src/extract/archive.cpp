#include "extract/archive.h"

#include "extract/bytes.h"
#include "run/run.h"

#include <cstring>
#include <filesystem>
#include <sys/types.h>

namespace {

// Reads exactly `size` bytes at `offset`; false for a negative offset, a failed seek or a short
// read.
bool read_at(std::FILE* file, int64_t offset, void* buffer, std::size_t size)
{
    if (offset < 0) return false;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, size, file) == size;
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

void walk_archive(std::FILE* archive, Texture& texture, const TextureVisitor& visit)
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

    for (int64_t d = 0; d < directory_length; d += DirEntrySize) {
        uint8_t record[DirEntrySize];
        if (!read_at(archive, directory_offset + d, record, sizeof record)) {
            std::printf("Warning: archive directory is cut short, walk stopped\n");
            return;
        }
        ArchiveEntry entry;
        copy_name_field(entry.name, record);
        entry.data_offset = get_le32(record + EntryDataOffsetAt);
        entry.data_length = get_le32(record + EntryDataLengthAt);

        if (!is_texture_entry(entry.name)) continue;
        if (read_texture(archive, entry, texture)) visit(entry, texture);
    }
}

bool read_texture(std::FILE* archive, const ArchiveEntry& entry, Texture& texture)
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

    if (!texture_size_supported(texture.width, texture.height)) {
        std::printf("Warning: texture %s has unsupported size %dx%d, skipped\n", entry.name,
                    texture.width, texture.height);
        return false;
    }

    uint8_t* level = texture.pixels;
    for (int k = 0; k < MipLevels; ++k) {
        const int64_t size = mip_level_size(texture.width, texture.height, k);
        texture.level_sizes[k] = static_cast<int32_t>(size);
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
