#include "wad/writer.h"

#include "ground/output.h"
#include "ground/report.h"
#include "ground/workers.h"
#include "wad/lump_stream.h"
#include "wad/staged_stream.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Is each record to be read, changed and written on its own?
bool writes_one_texture_at_a_time(const WadOutput& output)
{
    const Recolouring& recolouring = output.recolourer.recolouring;
    return names_for_a_game(output.settings) || output.layout.reshaped ||
           recolouring.kind == RecolourKind::Dither || recolouring.light ||
           output.observer != nullptr || output.recolourer.sources != nullptr;
}

// Creates the file and writes its header at once, then the stream takes the rest.
void start_file(const WadOutput& output, const WadFilePlan& plan, WadStream& out)
{
    const char* name = plan.name;
    std::FILE* created = create_output(out.file, name);
    if (created == nullptr) fatal("Error: cannot create %s\n", name);
    // The buffer's bytes are read from the staging file, whose first file starts on a page, and
    // written after this file's 12-byte header: placing the buffer half a page off both keeps
    // both copies out of the slow band (see open_output_stream).
    attach_output_stream(out.stream, created, output.memory, wad::HeaderSize + PageSize / 2);
    uint8_t header[wad::HeaderSize];
    wad::encode_header({output.layout.format, plan.lump_count, plan.directory_offset}, header);
    // The stream writes unbuffered: the header goes to the file now.
    if (std::fwrite(header, 1, sizeof header, out.stream.file) != sizeof header)
        fail_output(out, name, "Error: cannot write to %s\n");
}

// The file's textures are the staged records from its first one on, read straight into the
// output buffer and, when re-colouring, re-coloured there record by record.
void stream_textures(WadOutput& output, const WadFilePlan& plan, WadStream& out)
{
    if (plan.texture_count == 0) return;
    RecordCursor cursor{};
    stream_staged(output, nullptr, out, plan.name, output.registry.entries[plan.first_index].data_offset,
                  int64_t{plan.directory_offset} - file_overhead(output.layout.format), cursor);
}

// The palette lump of a WAD2 file, the directory, and the end of the file.
void finish_file(const WadOutput& output, const WadFilePlan& plan, WadStream& out)
{
    const bool wad2 = output.layout.format == wad::Format::Wad2;
    if (wad2) {
        std::printf("adding palette to wad\n");
        uint8_t palette[PaletteBytes];
        encode_palette(output.target_palette, palette);
        if (!stream_write(out.stream, palette, sizeof palette))
            fail_output(out, plan.name, "Error: cannot write to %s\n");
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
        if (!stream_write(out.stream, bytes, sizeof bytes))
            fail_output(out, plan.name, "Error: cannot write to %s\n");
    }
    if (!wad2) {
        if (!close_output_stream(out.stream)) fail_output(out, plan.name, "Error: cannot write to %s\n");
        if (!complete_output(out.file)) fatal("Error: cannot write to %s\n", plan.name);
        return;
    }
    wad::LumpEntry palette_entry{};
    palette_entry.data_offset = plan.directory_offset - wad::PaletteLumpSize;
    palette_entry.stored_size = wad::PaletteLumpSize;
    palette_entry.size = wad::PaletteLumpSize;
    palette_entry.type = wad::LumpTypePalette;
    std::memcpy(palette_entry.name, wad::PaletteLumpName, std::strlen(wad::PaletteLumpName));
    wad::encode_lump_entry(palette_entry, bytes);
    if (!stream_write(out.stream, bytes, sizeof bytes) || !close_output_stream(out.stream))
        fail_output(out, plan.name, "Error: cannot write to %s\n");
    if (!complete_output(out.file)) fatal("Error: cannot write to %s\n", plan.name);
}

// One file: header, its textures from the staging file, the palette and the directory; with
// `making`, one texture at a time.
void write_wad_file(WadOutput& output, const WadFilePlan& plan, LumpMaking* making)
{
    WadStream out{};
    start_file(output, plan, out);
    const WadObserver* observer = output.observer;
    if (observer != nullptr) observer->file_started(observer->context, plan);
    std::printf("copying textures from temp file to wad: %s", plan.name);
    if (recolours(output.recolourer)) std::printf(" (remapping to new palette)");
    std::printf("\n");
    if (making != nullptr)
        write_textures_one_at_a_time(*making, plan, out);
    else
        stream_textures(output, plan, out);
    finish_file(output, plan, out);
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
    if (!writes_one_texture_at_a_time(output)) {
        for (int i = 0; i < file_count; ++i) write_wad_file(output, plans[i], nullptr);
        return;
    }
    LumpMaking making{};
    const auto pool = std::make_unique<WorkerPool>();
    start_lump_making(output, making, *pool);
    for (int i = 0; i < file_count; ++i) {
        making.last_file = i == file_count - 1;
        write_wad_file(output, plans[i], &making);
    }
    stop_workers(*pool);
}
