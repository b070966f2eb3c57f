// libFuzzer targets, one per reader, each working on the bytes in memory: no files, no run. Built
// once per reader, TEXMILL_FUZZ_READER naming it: "pak" (a PAK's directory and its members),
// "wal" (a WAL's header and levels), "wad" and "bsp" (the textures of a WAD2, WAD3 or map),
// "pcx" and "tga" (skybox faces), "image" (the image decoders, every kind), "palette" (the palette
// files). Whatever the bytes, a reader must
// return; what it returns must be within what it was given.
#include "extract/image_decoder.h"
#include "extract/mip_reader.h"
#include "extract/surface_file.h"
#include "extract/wal_reader.h"
#include "formats/palette_file.h"
#include "formats/pcx.h"
#include "input/readers.h"
#include "palette/source_palettes.h"
#include "skies/skybox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>

namespace {

struct Scratch {
    Texture texture;
    SourcePalettes palettes;
    uint8_t rgb[FaceRgbCapacity];
    uint8_t bytes[TextureEntryCapacity];
    ImageRoom image;
};

Scratch& scratch()
{
    static Scratch* s = [] {
        // The readers' warnings are not wanted here.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
        return new Scratch;
    }();
    return *s;
}

EntrySource in_memory(const uint8_t* data, std::size_t size)
{
    return {nullptr, 0, 0, data, size, "input", nullptr};
}

// Every level of a texture the reader took lies within the texture's own room.
void check_texture(const Texture& texture)
{
    const wal::Header& header = texture.header;
    if (!texture_size_supported(header.width, header.height)) std::abort();
    if (mip_levels_size(header.width, header.height) > TexturePixelCapacity) std::abort();
}

// The bytes as a file in memory, which seeks past its end as a file on the disk does.
std::FILE* memory_file(const uint8_t* data, std::size_t size)
{
    const int descriptor = memfd_create("input", 0);
    if (descriptor < 0) std::abort();
    std::FILE* file = fdopen(descriptor, "w+b");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0) std::abort();
    return file;
}

void read_pak(const uint8_t* data, std::size_t size)
{
    std::FILE* file = memory_file(data, size);
    Scratch& s = scratch();
    const InputVisitor visitor{[] {}, [](const char*) { return true; },
                               [&](const InputEntry& entry) {
                                   if (entry.name[0] == '/' || std::strlen(entry.name) > MaxEntryPathLength) std::abort();
                                   const std::size_t got = read_entry_upto(entry.source, 0, s.bytes, sizeof s.bytes);
                                   if (got > sizeof s.bytes) std::abort();
                               },
                               {}};
    walk_pak(file, "input", "", visitor, true);
    (void)member_in_pak(file, "input", "pics/colormap.pcx");
    std::fclose(file);
}

void read_wal(const uint8_t* data, std::size_t size)
{
    Scratch& s = scratch();
    if (read_texture(in_memory(data, size), "input", s.texture, false)) check_texture(s.texture);
}

void read_textures(const uint8_t* data, std::size_t size)
{
    Scratch& s = scratch();
    start_source_palettes(s.palettes);
    ArchiveEntry container{};
    std::strcpy(container.name, "input.wad");
    std::strcpy(container.shown, "input.wad");
    (void)read_container(in_memory(data, size), container, s.palettes, s.texture, false,
                         [](const ArchiveEntry& entry, const Texture& texture) {
                             if (entry.container_length != 9) std::abort();
                             check_texture(texture);
                             if (texture.palette < 0 || texture.palette >= MaxSourcePalettes) std::abort();
                         });
}

void read_pcx(const uint8_t* data, std::size_t size)
{
    Scratch& s = scratch();
    int32_t width = 0;
    int32_t height = 0;
    if (decode_face(data, size, FaceForm::Pcx, s.rgb, width, height) &&
        (width <= 0 || height <= 0 || width > MaxFaceSide || height > MaxFaceSide))
        std::abort();
    if (size > 0 && pcx::has_palette(static_cast<int64_t>(size), data[0], data + size - pcx::PaletteTrailerSize))
        (void)pcx::trailer_palette(data + size - pcx::PaletteTrailerSize);
}

void read_tga(const uint8_t* data, std::size_t size)
{
    Scratch& s = scratch();
    int32_t width = 0;
    int32_t height = 0;
    if (decode_face(data, size, FaceForm::Tga, s.rgb, width, height) &&
        (width <= 0 || height <= 0 || width > MaxFaceSide || height > MaxFaceSide))
        std::abort();
}

void read_image(const uint8_t* data, std::size_t size)
{
    Scratch& s = scratch();
    DecodedImage image{};
    char reason[ImageReasonSize];
    ImageSize sides{};
    const bool sized = image_size(data, size, image_kind(data, size), sides, reason);
    if (!decode_image(data, size, s.image, image, reason)) return;
    if (image.width < 1 || image.height < 1 || int64_t{image.width} * image.height > MaxImagePixels) std::abort();
    if (!sized || sides.width != image.width || sides.height != image.height) std::abort();
    if (image.paletted) {
        const auto pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
        for (std::size_t i = 0; i < pixels; ++i)
            if (s.image.indices[i] >= image.palette_size) std::abort();
    }
}

void read_palette(const uint8_t* data, std::size_t size)
{
    Palette palette{};
    if (!decode_palette_file(data, size, palette)) return;
    uint8_t again[PaletteBytes];
    encode_palette(palette, again);
    if (size == PaletteBytes && std::memcmp(again, data, PaletteBytes) != 0) std::abort();
}

// A surface file: read or refused, and never a field it did not give.
void read_surface(const uint8_t* data, std::size_t size)
{
    SurfaceFile surface{};
    if (!read_surface_file(data, size, surface)) return;
    if (surface.animation.size() > size) std::abort();
}

using Reader = void (*)(const uint8_t*, std::size_t);

Reader reader_named(const char* name)
{
    const struct {
        const char* name;
        Reader reader;
    } readers[] = {{"pak", read_pak}, {"wal", read_wal}, {"wad", read_textures}, {"bsp", read_textures},
                   {"pcx", read_pcx}, {"tga", read_tga}, {"image", read_image}, {"palette", read_palette},
                   {"surface", read_surface}};
    for (const auto& r : readers)
        if (std::strcmp(r.name, name) == 0) return r.reader;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const Reader reader = reader_named(TEXMILL_FUZZ_READER);
    reader(data, size);
    return 0;
}
