/*
 * Tells an image's kind from its bytes and hands it to one of four readers: libpng, libjpeg,
 * stb_image or the PCX code. The size and decoding entry points share one path, read_image, and a
 * null room means that only the header is wanted. Each reader fills in the sides first and checks
 * them before it writes pixels into the room. Paletted images are first read as indices or matched
 * back to them, and read_image then writes their colours from the palette. Errors in the two C
 * libraries come back by longjmp to a setjmp in the reader, which frees the library's state and
 * gives the reason.
 */
#include "extract/image_decoder.h"

#include "formats/pcx.h"
#include "formats/tga.h"
#include "ground/bytes.h"
#include "ground/text.h"

#include <png.h>
#include <stb_image.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's header needs the C library's FILE and size_t first.
#include <jpeglib.h>

using namespace image_layout;

namespace {

// TGA's descriptor: this bit set stores each row from the right.
constexpr uint8_t TgaFromTheRight = 0x10;

// A null text becomes an empty reason, so stb_image's failure text can be passed on unchecked.
void set_reason(char (&reason)[ImageReasonSize], const char* text)
{
    copy_cut(reason, text != nullptr ? text : "", sizeof reason - 1);
}

// The sides come in as 64-bit values so that their product cannot overflow before it is compared:
// 100000 x 100000 is 10^10, beyond 32 bits. Only the product is limited, so 1024 x 256 passes at
// exactly 262144 and 1024 x 257 is refused.
bool sides_taken(int64_t width, int64_t height, char (&reason)[ImageReasonSize])
{
    if (width < 1 || height < 1) {
        set_reason(reason, "no pixels");
        return false;
    }
    if (width * height > MaxImagePixels) {
        set_reason(reason, "more than 262144 pixels");
        return false;
    }
    return true;
}

// --- PNG, through libpng -------------------------------------------------------------------

struct PngRead {
    const uint8_t* bytes;
    std::size_t size;
    // Never passes `size`, which keeps the subtraction in png_take_bytes from wrapping.
    std::size_t at;
    char message[ImageReasonSize];
};

// libpng's read callback has no way to return a short count, so a request beyond the remaining
// bytes ends in png_error, which jumps back into read_png and does not return here.
void png_take_bytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->size - read->at) png_error(png, "the file ends early");
    std::memcpy(out, read->bytes + read->at, count);
    read->at += count;
}

// libpng requires its error handler not to return. The message is copied before the jump because
// it may lie in a stack frame that the jump abandons.
void png_fail(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    copy_cut(read->message, message, sizeof read->message - 1);
    png_longjmp(png, 1);
}

// Takes libpng's warnings, which its default handler would print to stderr.
void png_ignore(png_structp, png_const_charp) {}

// Reads the PNG's header (and with `room`, its pixels); the variables that live across the
// jump are plain ones.
bool read_png(const uint8_t* bytes, std::size_t size, ImageRoom* room, DecodedImage& image,
              char (&reason)[ImageReasonSize])
{
    // Serves both as the error pointer and as the read pointer, so it has to outlive the png
    // structure.
    PngRead read{bytes, size, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, png_fail, png_ignore);
    if (png == nullptr) {
        set_reason(reason, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // From here on, an error in a libpng call lands in this branch a second time, with the text
    // png_fail left in `read.message`. The one cleanup covers every later failure, including those
    // raised while rows are read.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        set_reason(reason, read.message);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &read, png_take_bytes);
    // Every image is taken as sRGB: no profile, no gamma; CRC errors in ancillary chunks pass.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_WARN_DISCARD);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    // A size request succeeds here whatever the pixel count: a 4096 x 4096 PNG reports its sides
    // but is refused when it is to be decoded. Both ways out free libpng's structures first.
    if (room == nullptr || !sides_taken(width, height, reason)) {
        const bool sized = room == nullptr;
        png_destroy_read_struct(&png, &info, nullptr);
        return sized;
    }
    const int colour_type = png_get_color_type(png, info);
    image.paletted = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (image.paletted) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        png_bytep alphas = nullptr;
        int alpha_count = 0;
        png_color_16p unused = nullptr;
        // For a palette image tRNS is a list of alphas that may be shorter than the palette. With
        // 16 colours and 3 alphas, entries 0 to 2 take theirs and entries 3 to 15 become opaque.
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &alpha_count, &unused);
        image.palette_size = count;
        for (int i = 0; i < count && i < ImagePaletteCapacity; ++i) {
            image.palette[i][0] = colours[i].red;
            image.palette[i][1] = colours[i].green;
            image.palette[i][2] = colours[i].blue;
            image.palette[i][3] = i < alpha_count ? alphas[i] : 255;
        }
        png_set_packing(png);  // 1, 2 and 4 bits become a byte each
    } else {
        // These four steps bring every non-palette form to four 8-bit channels. The filler alpha
        // is added only where the image has none, so stored alpha and alpha made from tRNS are
        // kept.
        png_set_expand(png);  // low-depth grey to 8 bits, tRNS to alpha
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Has to be asked for before png_read_update_info. It gives 1 for a plain image and 7 for an
    // interlaced one; each pass goes over all rows again and adds its pixels to what earlier
    // passes left there, so the rows must stay in place between passes.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    uint8_t* const rows = image.paletted ? room->indices : room->rgba;
    const std::size_t row_bytes = image.paletted ? width : 4 * std::size_t{width};
    // Checked before the first row is written, since libpng writes as many bytes as it reckons a
    // row has, while the rows are laid out `row_bytes` apart.
    if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "an unexpected row size");
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, rows + y * row_bytes, nullptr);
    // Reads the chunks after the pixels, so an error there still fails the image although its rows
    // are complete.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (image.paletted) {
        const std::size_t pixels = std::size_t{width} * height;
        // A bit depth can hold more values than the palette has entries: with 3 colours at 2 bits,
        // index 3 can occur. Refusing it here lets read_image look up each index without a check.
        for (std::size_t i = 0; i < pixels; ++i)
            if (room->indices[i] >= image.palette_size) {
                set_reason(reason, "a pixel outside the palette");
                return false;
            }
    }
    return true;
}

// --- JPEG, through libjpeg -----------------------------------------------------------------

struct JpegFailure {
    // Has to stay the first member: libjpeg knows only a pointer to the manager, and jpeg_fail
    // casts that pointer back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg expects error_exit not to return. The message is formatted before the jump, while the
// decoder's state still holds its code and parameters.
void jpeg_fail(j_common_ptr jpeg)
{
    auto* failure = reinterpret_cast<JpegFailure*>(jpeg->err);
    (*jpeg->err->format_message)(jpeg, failure->message);
    std::longjmp(failure->jump, 1);
}

void jpeg_ignore(j_common_ptr) {}

bool read_jpeg(const uint8_t* bytes, std::size_t size, ImageRoom* room, DecodedImage& image,
               char (&reason)[ImageReasonSize])
{
    // Zeroed so that jpeg_destroy_decompress finds no memory manager to release if
    // jpeg_create_decompress itself fails.
    jpeg_decompress_struct jpeg{};
    JpegFailure failure{};
    // Fills in all the default handlers, so the two replacements below must come after it. The
    // default error_exit would end the program.
    jpeg.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.output_message = jpeg_ignore;
    if (setjmp(failure.jump)) {
        set_reason(reason, failure.message);
        jpeg_destroy_decompress(&jpeg);
        return false;
    }
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&jpeg, TRUE);
    image.width = static_cast<int32_t>(jpeg.image_width);
    image.height = static_cast<int32_t>(jpeg.image_height);
    if (room == nullptr) {
        jpeg_destroy_decompress(&jpeg);
        return true;
    }
    // libjpeg has no conversion from these two colour spaces to RGB, so they are turned away
    // before decompression starts. A size request has already been answered by then.
    if (jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK) {
        set_reason(reason, "CMYK");
        jpeg_destroy_decompress(&jpeg);
        return false;
    }
    if (!sides_taken(jpeg.image_width, jpeg.image_height, reason)) {
        jpeg_destroy_decompress(&jpeg);
        return false;
    }
    // The integer transform: the same pixels on every system.
    jpeg.out_color_space = JCS_RGB;
    jpeg.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&jpeg);
    // Borrowed as a row buffer, as a JPEG has no indices. JPEG sides are 16-bit, so the widest row
    // takes 3 * 65535 = 196605 bytes, within the 262144 there.
    uint8_t* rgb = room->indices;  // a row at a time, then spread into the alpha layout
    while (jpeg.output_scanline < jpeg.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const JDIMENSION y = jpeg.output_scanline;
        JSAMPROW row = rgb;
        jpeg_read_scanlines(&jpeg, &row, 1);
        uint8_t* out = room->rgba + 4 * std::size_t{y} * jpeg.output_width;
        for (JDIMENSION x = 0; x < jpeg.output_width; ++x) {
            out[4 * x] = rgb[3 * x];
            out[4 * x + 1] = rgb[3 * x + 1];
            out[4 * x + 2] = rgb[3 * x + 2];
            out[4 * x + 3] = 255;
        }
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    return true;
}

// --- TGA, BMP, GIF, through stb_image ------------------------------------------------------

// The palette a BMP of 8 bits or fewer stores (blue, green, red and a reserved byte each, or
// three bytes in OS/2's form); false for any other BMP.
bool bmp_palette(const uint8_t* bytes, std::size_t size, DecodedImage& image)
{
    const uint32_t info_size = get_le32(bytes + BmpInfoSizeAt);
    const bool core = info_size == BmpCoreHeaderSize;
    // The bit count lies elsewhere in OS/2's shorter header, which also has no field for the
    // number of colours used.
    const std::size_t bits_at = core ? 24 : BmpBitsAt;
    if (size < bits_at + 2) return false;
    const int bits = get_le16(bytes + bits_at);
    if (bits != 1 && bits != 4 && bits != 8) return false;
    // The depth gives the most entries there can be, and a smaller non-zero count in the header
    // lowers it: 4 bits give 16, or 10 when the header says 10. A count of 0 or one too large
    // leaves the full 16, so the 256 places of image.palette are enough.
    int64_t count = int64_t{1} << bits;
    if (!core && size >= BmpColoursUsedAt + 4) {
        const uint32_t used = get_le32(bytes + BmpColoursUsedAt);
        if (used > 0 && used < static_cast<uint32_t>(count)) count = used;
    }
    const std::size_t entry = core ? 3 : 4;
    const std::size_t at = BmpFileHeaderSize + std::size_t{info_size};
    // The first test also refuses a header size so large that the sum `at` could wrap where size_t
    // has 32 bits.
    if (info_size > size || at + static_cast<std::size_t>(count) * entry > size) return false;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* c = bytes + at + static_cast<std::size_t>(i) * entry;
        image.palette[i][0] = c[2];
        image.palette[i][1] = c[1];
        image.palette[i][2] = c[0];
        image.palette[i][3] = 255;
    }
    image.palette_size = static_cast<int32_t>(count);
    return true;
}

// The palette of a GIF's first frame (its own table, else the global one) and its transparent
// index; false when there is none or the blocks before the frame cannot be read.
bool gif_palette(const uint8_t* bytes, std::size_t size, DecodedImage& image)
{
    if (size < GifBlocksAt) return false;
    std::size_t at = GifBlocksAt;
    const uint8_t* table = nullptr;
    int32_t count = 0;
    if ((bytes[GifFlagsAt] & 0x80) != 0) {
        // The three low bits give the table's size as a power of two: 0 means 2 colours and 7
        // means 256.
        count = 2 << (bytes[GifFlagsAt] & 7);
        table = bytes + at;
        at += 3 * static_cast<std::size_t>(count);
    }
    int transparent = -1;
    while (at < size) {
        const uint8_t block = bytes[at];
        if (block == GifExtension) {
            if (at + 2 > size) return false;
            const uint8_t label = bytes[at + 1];
            at += 2;
            // Here `at` is on the block's length byte, so the flags are at `at + 1` and the
            // transparent index at `at + 4`, after two bytes of delay.
            if (label == GifGraphicControl && at + 5 <= size && bytes[at] >= 4 && (bytes[at + 1] & 1) != 0)
                transparent = bytes[at + 4];
            while (at < size && bytes[at] != 0) at += 1 + std::size_t{bytes[at]};
            // Steps over the zero length byte that ends the chain of sub-blocks.
            at += 1;
            continue;
        }
        if (block != GifImage || at + 10 > size) return false;
        const uint8_t flags = bytes[at + 9];
        // The frame's own table follows its 10-byte descriptor and replaces the global table and
        // count; without one, the global table stays in use.
        if ((flags & 0x80) != 0) {
            count = 2 << (flags & 7);
            table = bytes + at + 10;
        }
        break;
    }
    if (table == nullptr || table + 3 * static_cast<std::size_t>(count) > bytes + size) return false;
    for (int32_t i = 0; i < count; ++i) {
        image.palette[i][0] = table[3 * i];
        image.palette[i][1] = table[3 * i + 1];
        image.palette[i][2] = table[3 * i + 2];
        image.palette[i][3] = i == transparent ? 0 : 255;
    }
    image.palette_size = count;
    return true;
}

// The stored index of each pixel stb_image decoded, from the palette the file holds: the first
// entry of the pixel's colour (a transparent pixel: the transparent entry). False when a pixel
// has a colour the palette lacks.
bool indices_from_palette(ImageRoom& room, DecodedImage& image)
{
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = room.rgba + 4 * i;
        int found = -1;
        // Stops at the first match, so when two entries share a colour the lower index is given,
        // whichever of them the file stored. An opaque pixel never matches the transparent entry,
        // even if the colours are equal.
        for (int32_t k = 0; k < image.palette_size && found < 0; ++k) {
            const uint8_t* c = image.palette[k];
            if (p[3] == 0 ? c[3] == 0 : c[3] != 0 && c[0] == p[0] && c[1] == p[1] && c[2] == p[2]) found = k;
        }
        if (found < 0) return false;
        room.indices[i] = static_cast<uint8_t>(found);
    }
    return true;
}

bool read_with_stb(const uint8_t* bytes, std::size_t size, ImageRoom* room, DecodedImage& image,
                   char (&reason)[ImageReasonSize])
{
    // stb_image takes the length as an int.
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        set_reason(reason, "too large a file");
        return false;
    }
    const int length = static_cast<int>(size);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
        set_reason(reason, stbi_failure_reason());
        return false;
    }
    image.width = width;
    image.height = height;
    if (room == nullptr) return true;
    if (!sides_taken(width, height, reason)) return false;
    stbi_uc* decoded = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
    if (decoded == nullptr) {
        set_reason(reason, stbi_failure_reason());
        return false;
    }
    // The load overwrites width and height, and only the header's sides were checked against the
    // room. The copy below relies on both being the same.
    if (width != image.width || height != image.height) {
        stbi_image_free(decoded);
        set_reason(reason, "a size other than its header's");
        return false;
    }
    const auto row = 4 * static_cast<std::size_t>(width);
    std::memcpy(room->rgba, decoded, row * static_cast<std::size_t>(height));
    stbi_image_free(decoded);
    // stb_image turns a TGA stored from the bottom up, not one stored from the right.
    if (image.kind == ImageKind::Tga && (bytes[tga::DescriptorAt] & TgaFromTheRight) != 0)
        for (int y = 0; y < height; ++y) {
            uint8_t* line = room->rgba + static_cast<std::size_t>(y) * row;
            // Swaps pixels from both ends towards the middle: at width 5, 0 with 4 and 1 with 3,
            // while 2 stays.
            for (int x = 0; x < width / 2; ++x) {
                uint8_t pixel[4];
                std::memcpy(pixel, line + 4 * x, 4);
                std::memcpy(line + 4 * x, line + 4 * (width - 1 - x), 4);
                std::memcpy(line + 4 * (width - 1 - x), pixel, 4);
            }
        }
    // When the palette cannot be read or a pixel's colour is not in it, the image is still
    // decoded, as plain colours with `paletted` false.
    if (image.kind == ImageKind::Bmp && bmp_palette(bytes, size, image)) image.paletted = indices_from_palette(*room, image);
    if (image.kind == ImageKind::Gif && gif_palette(bytes, size, image)) image.paletted = indices_from_palette(*room, image);
    return true;
}

// --- PCX ----------------------------------------------------------------------------------

bool read_pcx(const uint8_t* bytes, std::size_t size, ImageRoom* room, DecodedImage& image,
              char (&reason)[ImageReasonSize])
{
    pcx::Image sides{};
    if (!pcx::decode_size(bytes, size, sides)) {
        set_reason(reason, "a damaged header");
        return false;
    }
    image.width = sides.width;
    image.height = sides.height;
    if (room == nullptr) return true;
    if (!sides_taken(sides.width, sides.height, reason)) return false;
    Palette palette{};
    if (!pcx::decode_pixels(bytes, size, MaxImagePixels, room->indices, room->rgba, sizeof room->rgba, sides,
                            image.paletted, palette)) {
        set_reason(reason, "neither 8 bits with a palette nor 24 bits, or its lines run short");
        return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(sides.width) * static_cast<std::size_t>(sides.height);
    if (!image.paletted) {
        // Three bytes a pixel, spread into four from the end, so that none is overwritten.
        for (std::size_t i = pixels; i-- > 0;) {
            // Pixel 1 moves from bytes 3 to 5 to bytes 4 to 6. Within a pixel the order matters
            // too: blue goes to 6 before green is written to 5, where blue was, and green goes to
            // 5 before red is written to 4.
            room->rgba[4 * i + 3] = 255;
            room->rgba[4 * i + 2] = room->rgba[3 * i + 2];
            room->rgba[4 * i + 1] = room->rgba[3 * i + 1];
            room->rgba[4 * i] = room->rgba[3 * i];
        }
        return true;
    }
    image.palette_size = PaletteColors;
    for (int i = 0; i < PaletteColors; ++i) {
        const PaletteEntry& c = palette.entries[i];
        image.palette[i][0] = static_cast<uint8_t>(c.red);
        image.palette[i][1] = static_cast<uint8_t>(c.green);
        image.palette[i][2] = static_cast<uint8_t>(c.blue);
        image.palette[i][3] = 255;
    }
    return true;
}

bool read_image(const uint8_t* bytes, std::size_t size, ImageRoom* room, DecodedImage& image,
                char (&reason)[ImageReasonSize])
{
    reason[0] = '\0';
    const ImageKind kind = image_kind(bytes, size);
    // Clears what an earlier image left, such as its palette and `translucent`, as the readers set
    // only the fields that concern them.
    image = DecodedImage{};
    image.kind = kind;
    bool read = false;
    switch (kind) {
    case ImageKind::None: set_reason(reason, "not an image of a known kind"); return false;
    case ImageKind::Png: read = read_png(bytes, size, room, image, reason); break;
    case ImageKind::Jpeg: read = read_jpeg(bytes, size, room, image, reason); break;
    case ImageKind::Pcx: read = read_pcx(bytes, size, room, image, reason); break;
    case ImageKind::Tga:
    case ImageKind::Bmp:
    case ImageKind::Gif: read = read_with_stb(bytes, size, room, image, reason); break;
    }
    // A size request ends here, as there are no pixels to look at.
    if (!read || room == nullptr) return read;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // A paletted image's pixels are its palette's colours, a see-through one's colour too.
    if (image.paletted)
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(room->rgba + 4 * i, image.palette[room->indices[i]], 4);
    // Looks at the pixels and not at the palette, so a transparent entry that no pixel uses does
    // not count. It has to follow the palette fill above, which writes the alphas of paletted
    // images.
    for (std::size_t i = 0; i < pixels && !image.translucent; ++i) image.translucent = room->rgba[4 * i + 3] < 255;
    return true;
}

}  // namespace

// The content must be of the kind the caller names. If it is not, read_image is not run and
// `reason` keeps what it held; `sides` is written only on success.
bool image_size(const uint8_t* bytes, std::size_t size, ImageKind kind, ImageSize& sides,
                char (&reason)[ImageReasonSize])
{
    DecodedImage image{};
    if (image_kind(bytes, size) != kind || !read_image(bytes, size, nullptr, image, reason)) return false;
    sides = {image.width, image.height};
    return true;
}

// On failure, `room` and `image` may already be partly written, so their contents count only when
// this returns true.
bool decode_image(const uint8_t* bytes, std::size_t size, ImageRoom& room, DecodedImage& image,
                  char (&reason)[ImageReasonSize])
{
    return read_image(bytes, size, &room, image, reason);
}
