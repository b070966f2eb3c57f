#include "wad/writer.h"

#include "ground/report.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Removes a partly written output file so that no corrupt WAD is left, but never anything
// that is not a plain file (a device such as /dev/full, a pipe, a directory).
void discard_output(OutputStream* stream, const char* name)
{
    if (stream != nullptr && stream->file != nullptr) {
        std::fclose(stream->file);
        stream->file = nullptr;
    }
    remove_partial_file(name);
}

[[noreturn]] void fail_output(OutputStream* stream, const char* name, const char* format)
{
    discard_output(stream, name);
    fatal(format, name);
}

bool same_file(const char* a, const char* b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

void build_pair_map(const uint8_t (&map)[256], PairMap& pair_map)
{
    for (uint32_t i = 0; i < 65536; ++i)
        pair_map.pairs[i] = static_cast<uint16_t>(map[i & 0xFF] | map[i >> 8] << 8);
}

// Replaces each of `size` bytes b at `bytes` by map[b].
void map_bytes(uint8_t* bytes, std::size_t size, const PairMap& map)
{
    // Sixteen bytes a step, two per lookup. Each pair keeps its place in its word, so this holds
    // whatever the host's byte order.
    const uint16_t* pairs = map.pairs;
    auto mapped = [pairs](uint64_t word) {
        return uint64_t{pairs[word & 0xFFFF]} | uint64_t{pairs[(word >> 16) & 0xFFFF]} << 16 |
               uint64_t{pairs[(word >> 32) & 0xFFFF]} << 32 | uint64_t{pairs[word >> 48]} << 48;
    };
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        uint64_t low;
        uint64_t high;
        std::memcpy(&low, bytes + i, 8);
        std::memcpy(&high, bytes + i + 8, 8);
        low = mapped(low);
        high = mapped(high);
        std::memcpy(bytes + i, &low, 8);
        std::memcpy(bytes + i + 8, &high, 8);
    }
    // pairs[b] holds map[b] in its low byte.
    for (; i < size; ++i) bytes[i] = static_cast<uint8_t>(pairs[bytes[i]]);
}

// Where re-colouring stands in a run of staged records that arrives in pieces.
struct RecordCursor {
    uint8_t header[wad::TextureHeaderSize];
    std::size_t header_bytes;  // of the current record's header, gathered so far
    int segment;               // 0 to 7 once the header is complete: level k's rectangle is
                               // segment 2k, the rest of level k segment 2k + 1
    std::size_t segment_left;
    int32_t width;
    int32_t height;
};

std::size_t segment_size(const RecordCursor& cursor, int segment)
{
    const int k = segment / 2;
    const auto rectangle = static_cast<std::size_t>(cursor.width >> k) *
                           static_cast<std::size_t>(cursor.height >> k);
    if (segment % 2 == 0) return rectangle;
    return static_cast<std::size_t>(mip_level_size(cursor.width, cursor.height, k)) - rectangle;
}

// Moves the cursor to the next segment that holds bytes, or back to a header after the last.
void next_segment(RecordCursor& cursor, int segment)
{
    for (; segment < 2 * MipLevels; ++segment) {
        cursor.segment_left = segment_size(cursor, segment);
        if (cursor.segment_left > 0) {
            cursor.segment = segment;
            return;
        }
    }
    cursor.header_bytes = 0;
}

// Re-colours the next `size` bytes of staged records in place: each level within its w_k x h_k
// rectangle, which is the level's first w_k * h_k bytes; names, sizes and offsets and the bytes
// beyond the rectangles stay as staged. False for a record header that no staged texture has.
bool remap_records(RecordCursor& cursor, uint8_t* bytes, std::size_t size, const PairMap& map)
{
    while (size > 0) {
        if (cursor.header_bytes < wad::TextureHeaderSize) {
            std::size_t part = wad::TextureHeaderSize - cursor.header_bytes;
            if (part > size) part = size;
            std::memcpy(cursor.header + cursor.header_bytes, bytes, part);
            cursor.header_bytes += part;
            bytes += part;
            size -= part;
            if (cursor.header_bytes == wad::TextureHeaderSize) {
                const wad::MipTexture mip = wad::decode_mip_header(cursor.header);
                if (!texture_size_supported(mip.width, mip.height)) return false;
                cursor.width = mip.width;
                cursor.height = mip.height;
                next_segment(cursor, 0);
            }
            continue;
        }
        std::size_t part = cursor.segment_left < size ? cursor.segment_left : size;
        if (cursor.segment % 2 == 0) map_bytes(bytes, part, map);
        bytes += part;
        size -= part;
        cursor.segment_left -= part;
        if (cursor.segment_left == 0) next_segment(cursor, cursor.segment + 1);
    }
    return true;
}

// Re-colours each level of a whole record within its w_k x h_k rectangle.
void remap_record(uint8_t* record, int32_t width, int32_t height, const PairMap& map)
{
    uint8_t* level = record + wad::TextureHeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        map_bytes(level, static_cast<std::size_t>(width >> k) * static_cast<std::size_t>(height >> k),
                  map);
        level += mip_level_size(width, height, k);
    }
}

// Dithers each level of a whole record within its w_k x h_k rectangle, from a copy of its game
// pixels in `level`.
void dither_record(Ditherer& ditherer, uint8_t* record, int32_t width, int32_t height,
                   uint8_t* level)
{
    uint8_t* pixels = record + wad::TextureHeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        const int32_t w = width >> k;
        const int32_t h = height >> k;
        if (w > 0 && h > 0) {
            const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
            std::memcpy(level, pixels, size);
            dither_level(ditherer, level, pixels, w, h);
        }
        pixels += mip_level_size(width, height, k);
    }
}

// The file's textures as whole records, one at a time: each is read, checked against its lump
// entry, renamed after it, re-coloured when asked and written.
void copy_records(WadOutput& output, const WadFilePlan& plan, OutputStream& stream,
                  const PairMap* map)
{
    for (int32_t j = 0; j < plan.lump_count - 1; ++j) {
        const wad::LumpEntry& lump = output.registry.entries[plan.first_index + j];
        const auto size = static_cast<std::size_t>(lump.size);
        bool whole = lump.size >= wad::TextureHeaderSize && size <= RecordCapacity &&
                     read_staged(output.staging, output.record, size);
        wad::MipTexture mip{};
        if (whole) {
            mip = wad::decode_mip_header(output.record);
            whole = texture_size_supported(mip.width, mip.height) &&
                    wad::texture_lump_size(mip.width, mip.height) == lump.size;
        }
        if (!whole) {
            discard_output(&stream, plan.name);
            fatal("Error: cannot read from %s\n", StagingPath);
        }
        std::memcpy(output.record + wad::TextureNameAt, lump.name, wad::LumpNameSize);
        const WadObserver* observer = output.observer;
        const int32_t index = plan.first_index + j;
        if (observer != nullptr) observer->texture_read(observer->context, index, output.record);
        if (output.ditherer != nullptr)
            dither_record(*output.ditherer, output.record, mip.width, mip.height, output.level);
        else if (map != nullptr)
            remap_record(output.record, mip.width, mip.height, *map);
        if (observer != nullptr) observer->texture_written(observer->context, index, output.record);
        if (!stream_write(stream, output.record, size))
            fail_output(&stream, plan.name, "Error: cannot write to %s\n");
    }
}

}  // namespace

void remove_partial_file(const char* name)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(name, error)))
        std::remove(name);
}

bool names_an_input(const char* path, const Settings& settings)
{
    return same_file(path, settings.archive_path) || same_file(path, GamePalettePath) ||
           (settings.remap && same_file(path, settings.palette_path)) ||
           same_file(path, StagingPath);
}

void check_outputs_spare_inputs(const WadFilePlan* plans, int file_count, const Settings& settings)
{
    for (int i = 0; i < file_count; ++i)
        if (names_an_input(plans[i].name, settings))
            fatal("Error: %s would overwrite an input of this run\n", plans[i].name);
}

void write_output_files(WadOutput& output, const WadFilePlan* plans, int file_count)
{
    // The low 8 bits of each table entry replace the pixel.
    if (output.remap != nullptr) {
        uint8_t map[PaletteColors];
        for (int i = 0; i < PaletteColors; ++i) map[i] = static_cast<uint8_t>(output.remap->index[i]);
        build_pair_map(map, output.pair_map);
    }
    open_staging_for_reading(output.staging);
    for (int i = 0; i < file_count; ++i) write_wad_file(output, plans[i]);
}

void write_wad_file(WadOutput& output, const WadFilePlan& plan)
{
    const char* name = plan.name;

    uint8_t header[wad::HeaderSize];
    wad::encode_header({plan.lump_count, plan.directory_offset}, header);
    std::FILE* created = std::fopen(name, "wb");
    if (created == nullptr) fatal("Error: cannot create %s\n", name);
    const bool header_written = std::fwrite(header, 1, sizeof header, created) == sizeof header;
    if (std::fclose(created) != 0 || !header_written)
        fail_output(nullptr, name, "Error: cannot write to %s\n");

    // The buffer's bytes are read from the staging file, whose first file starts on a page, and
    // written after this file's 12-byte header: placing the buffer half a page off both keeps
    // both copies out of the slow band (see open_output_stream).
    OutputStream stream;
    if (!open_output_stream(stream, name, "ab", output.memory, wad::HeaderSize + PageSize / 2))
        fail_output(nullptr, name, "Error: cannot add to %s\n");

    if (output.observer != nullptr) output.observer->file_started(output.observer->context, plan);
    std::printf("copying textures from temp file to wad: %s", name);
    if (output.remap != nullptr) std::printf(" (remapping to new palette)");
    std::printf("\n");

    const PairMap* map = output.remap != nullptr ? &output.pair_map : nullptr;

    // The file's textures are the next bytes of the staging file, read straight into the output
    // buffer and, when remapping, re-coloured there record by record.
    RecordCursor cursor{};
    int64_t remaining = int64_t{plan.directory_offset} - FileOverhead;
    if (output.per_texture) {
        copy_records(output, plan, stream, map);
        remaining = 0;
    }
    while (remaining > 0) {
        std::size_t part = 0;
        uint8_t* chunk = stream_space(stream, part);
        if (chunk == nullptr) fail_output(&stream, name, "Error: cannot write to %s\n");
        if (static_cast<int64_t>(part) > remaining) part = static_cast<std::size_t>(remaining);
        if (!read_staged(output.staging, chunk, part) ||
            (map != nullptr && !remap_records(cursor, chunk, part, *map))) {
            discard_output(&stream, name);
            fatal("Error: cannot read from %s\n", StagingPath);
        }
        stream_advance(stream, part);
        remaining -= static_cast<int64_t>(part);
    }

    std::printf("adding palette to wad\n");
    uint8_t palette[PaletteBytes];
    encode_palette(output.target_palette, palette);
    if (!stream_write(stream, palette, sizeof palette))
        fail_output(&stream, name, "Error: cannot write to %s\n");

    std::printf("adding entry info to wad\n");
    for (int32_t j = 0; j < plan.lump_count - 1; ++j) {
        wad::LumpEntry entry = output.registry.entries[plan.first_index + j];
        entry.data_offset = entry.data_offset - plan.base_offset + wad::HeaderSize;
        uint8_t bytes[wad::EntrySize];
        wad::encode_lump_entry(entry, bytes);
        if (!stream_write(stream, bytes, sizeof bytes))
            fail_output(&stream, name, "Error: cannot write to %s\n");
    }
    wad::LumpEntry palette_entry{};
    palette_entry.data_offset = plan.directory_offset - wad::PaletteLumpSize;
    palette_entry.stored_size = wad::PaletteLumpSize;
    palette_entry.size = wad::PaletteLumpSize;
    palette_entry.type = wad::LumpTypePalette;
    std::memcpy(palette_entry.name, wad::PaletteLumpName, std::strlen(wad::PaletteLumpName));
    uint8_t bytes[wad::EntrySize];
    wad::encode_lump_entry(palette_entry, bytes);
    if (!stream_write(stream, bytes, sizeof bytes) || !close_output_stream(stream))
        fail_output(&stream, name, "Error: cannot write to %s\n");
    if (output.observer != nullptr)
        output.observer->file_finished(output.observer->context, plan,
                                       int64_t{plan.directory_offset} +
                                           int64_t{wad::EntrySize} * plan.lump_count);
}
