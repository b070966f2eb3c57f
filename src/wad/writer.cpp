#include "wad/writer.h"

#include "ground/bytes.h"
#include "ground/report.h"
#include "wad/lump.h"

#include <cstdio>
#include <cstring>

namespace {

// Removes a partly written output file so that no corrupt WAD is left.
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

// Is each record to be read, changed and written on its own?
bool writes_one_texture_at_a_time(const WadOutput& output)
{
    const Recolouring& recolouring = output.recolourer.recolouring;
    return names_for_a_game(output.settings) || output.layout.reshaped ||
           recolouring.kind == RecolourKind::Dither || recolouring.light ||
           output.observer != nullptr;
}

// Creates the file with its header, then opens it for appending the rest.
void start_file(const WadOutput& output, const WadFilePlan& plan, OutputStream& stream)
{
    const char* name = plan.name;
    uint8_t header[wad::HeaderSize];
    wad::encode_header({output.layout.format, plan.lump_count, plan.directory_offset}, header);
    std::FILE* created = std::fopen(name, "wb");
    if (created == nullptr) fatal("Error: cannot create %s\n", name);
    const bool header_written = std::fwrite(header, 1, sizeof header, created) == sizeof header;
    if (std::fclose(created) != 0 || !header_written)
        fail_output(nullptr, name, "Error: cannot write to %s\n");

    // The buffer's bytes are read from the staging file, whose first file starts on a page, and
    // written after this file's 12-byte header: placing the buffer half a page off both keeps
    // both copies out of the slow band (see open_output_stream).
    if (!open_output_stream(stream, name, "ab", output.memory, wad::HeaderSize + PageSize / 2))
        fail_output(nullptr, name, "Error: cannot add to %s\n");
}

// The file's textures are the next bytes of the staging file, read straight into the output
// buffer and, when re-colouring, re-coloured there record by record.
void stream_textures(WadOutput& output, const WadFilePlan& plan, OutputStream& stream)
{
    RecordCursor cursor{};
    int64_t remaining = int64_t{plan.directory_offset} - file_overhead(output.layout.format);
    while (remaining > 0) {
        std::size_t part = 0;
        uint8_t* chunk = stream_space(stream, part);
        if (chunk == nullptr) fail_output(&stream, plan.name, "Error: cannot write to %s\n");
        if (static_cast<int64_t>(part) > remaining) part = static_cast<std::size_t>(remaining);
        if (!read_staged(output.staging, chunk, part) ||
            (recolours(output.recolourer) &&
             !recolour_stream(output.recolourer, cursor, chunk, part))) {
            discard_output(&stream, plan.name);
            fatal("Error: cannot read from %s\n", StagingPath);
        }
        stream_advance(stream, part);
        remaining -= static_cast<int64_t>(part);
    }
}

// Reads the next staged record whole, checked against its lump entry.
wad::MipTexture read_record(WadOutput& output, const wad::LumpEntry& lump, OutputStream& stream,
                            const char* name)
{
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
        discard_output(&stream, name);
        fatal("Error: cannot read from %s\n", StagingPath);
    }
    return mip;
}

// The palette a WAD3 lump carries after its levels.
void encode_palette_trailer(const Palette& palette, uint8_t (&trailer)[wad::PaletteTrailerSize])
{
    put_le16(trailer, PaletteColors);
    uint8_t colours[PaletteBytes];
    encode_palette(palette, colours);
    std::memcpy(trailer + wad::ColourCountSize, colours, sizeof colours);
    std::memset(trailer + wad::ColourCountSize + PaletteBytes, 0, wad::PalettePaddingSize);
}

// The file's textures as whole records, one at a time: each is read, made into its lump and
// written, in WAD3 with its palette after it.
void write_textures_one_at_a_time(WadOutput& output, const WadFilePlan& plan, OutputStream& stream)
{
    const WadObserver* observer = output.observer;
    const bool wad3 = output.layout.format == wad::Format::Wad3;
    uint8_t trailer[wad::PaletteTrailerSize];
    if (wad3) encode_palette_trailer(output.target_palette, trailer);
    for (int32_t j = 0; j < plan.texture_count; ++j) {
        const int32_t index = plan.first_index + j;
        read_record(output, output.registry.entries[index], stream, plan.name);
        if (observer != nullptr) observer->texture_read(observer->context, index, output.record);
        const uint8_t* lump = make_lump(output.recolourer, output.registry, output.layout, index,
                                        output.record, output.lump);
        if (observer != nullptr) observer->texture_written(observer->context, index, lump);
        if (output.lights != nullptr)
            note_light_colour(*output.lights, output.registry, index, lump, output.target_palette);
        const std::size_t size = static_cast<std::size_t>(output.layout.lump_sizes[index]) -
                                 (wad3 ? sizeof trailer : 0);
        if (!stream_write(stream, lump, size) || (wad3 && !stream_write(stream, trailer, sizeof trailer)))
            fail_output(&stream, plan.name, "Error: cannot write to %s\n");
    }
}

// The palette lump of a WAD2 file, the directory, and the end of the file.
void finish_file(const WadOutput& output, const WadFilePlan& plan, OutputStream& stream)
{
    const bool wad2 = output.layout.format == wad::Format::Wad2;
    if (wad2) {
        std::printf("adding palette to wad\n");
        uint8_t palette[PaletteBytes];
        encode_palette(output.target_palette, palette);
        if (!stream_write(stream, palette, sizeof palette))
            fail_output(&stream, plan.name, "Error: cannot write to %s\n");
    }

    std::printf("adding entry info to wad\n");
    uint8_t bytes[wad::EntrySize];
    for (int32_t j = 0; j < plan.texture_count; ++j) {
        const int32_t index = plan.first_index + j;
        wad::LumpEntry entry = output.registry.entries[index];
        entry.data_offset = output.layout.offsets[index] - plan.base_offset + wad::HeaderSize;
        entry.size = entry.stored_size = output.layout.lump_sizes[index];
        entry.type = wad2 ? wad::LumpTypeTexture : wad::LumpTypeTextureWithPalette;
        wad::encode_lump_entry(entry, bytes);
        if (!stream_write(stream, bytes, sizeof bytes))
            fail_output(&stream, plan.name, "Error: cannot write to %s\n");
    }
    if (!wad2) {
        if (!close_output_stream(stream)) fail_output(&stream, plan.name, "Error: cannot write to %s\n");
        return;
    }
    wad::LumpEntry palette_entry{};
    palette_entry.data_offset = plan.directory_offset - wad::PaletteLumpSize;
    palette_entry.stored_size = wad::PaletteLumpSize;
    palette_entry.size = wad::PaletteLumpSize;
    palette_entry.type = wad::LumpTypePalette;
    std::memcpy(palette_entry.name, wad::PaletteLumpName, std::strlen(wad::PaletteLumpName));
    wad::encode_lump_entry(palette_entry, bytes);
    if (!stream_write(stream, bytes, sizeof bytes) || !close_output_stream(stream))
        fail_output(&stream, plan.name, "Error: cannot write to %s\n");
}

// One file: header, its textures from the staging file, the palette and the directory.
void write_wad_file(WadOutput& output, const WadFilePlan& plan, bool one_at_a_time)
{
    OutputStream stream;
    start_file(output, plan, stream);
    const WadObserver* observer = output.observer;
    if (observer != nullptr) observer->file_started(observer->context, plan);
    std::printf("copying textures from temp file to wad: %s", plan.name);
    if (recolours(output.recolourer)) std::printf(" (remapping to new palette)");
    std::printf("\n");
    if (one_at_a_time)
        write_textures_one_at_a_time(output, plan, stream);
    else
        stream_textures(output, plan, stream);
    finish_file(output, plan, stream);
    if (observer != nullptr)
        observer->file_finished(observer->context, plan,
                                int64_t{plan.directory_offset} + int64_t{wad::EntrySize} * plan.lump_count);
}

}  // namespace

void claim_output_files(RunFiles& files, const WadFilePlan* plans, int file_count)
{
    for (int i = 0; i < file_count; ++i) claim_output(files, plans[i].name);
}

void write_output_files(WadOutput& output, const WadFilePlan* plans, int file_count)
{
    start_recolouring(output.recolourer);
    const bool one_at_a_time = writes_one_texture_at_a_time(output);
    open_staging_for_reading(output.staging);
    for (int i = 0; i < file_count; ++i) write_wad_file(output, plans[i], one_at_a_time);
}
