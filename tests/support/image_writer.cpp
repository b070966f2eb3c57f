/*
 * Builds complete image files in memory and returns them as byte vectors. PNG and JPEG are encoded
 * by libpng and libjpeg, while TGA, BMP, GIF and PCX are assembled here by appending a header and
 * then the rows, with two-byte and four-byte fields low byte first. The callers' pixels come with
 * the top row first, and the builders turn rows, columns and channels round where the format
 * stores them otherwise. Nothing is kept between calls. Sizes are not compared with the buffers,
 * so a pixel buffer must hold width times height pixels in the stated form.
 */
#include "support/image_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// Appends the low 16 bits, low byte first: 0x1234 becomes 0x34, 0x12. Higher bits are dropped, so
// a size above 65535 does not fit.
void put16(Bytes& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

void put32le(Bytes& bytes, uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// The write callback libpng calls with successive pieces of the file. The io pointer is the vector
// make_png registered, and appending keeps the pieces in order.
void append_png(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

}  // namespace

Bytes make_png(int32_t width, int32_t height, int colour_type, int bits, const Bytes& samples, bool interlaced,
               const Bytes& palette, const Bytes& alphas)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, so a failure in any later call on
    // this writer aborts the program. The null tests come first because png_jmpbuf needs a valid
    // struct.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, append_png, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    // Three bytes make one colour; a tail of one or two bytes is ignored.
    for (std::size_t i = 0; i + 2 < palette.size(); i += 3) colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (!alphas.empty()) {
        if (colour_type == PNG_COLOR_TYPE_PALETTE) {
            // One alpha for each palette entry from index 0 on. The list may be shorter than the
            // palette, and the entries beyond it stay opaque.
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        } else {
            // Joins two bytes, high byte first: 0x01, 0x02 gives 0x0102. Grey needs 2 bytes in
            // `alphas`, the other colour types 6.
            auto sample = [&](std::size_t k) { return static_cast<png_uint_16>(alphas[2 * k] << 8 | alphas[2 * k + 1]); };
            png_color_16 colour{};
            if (colour_type == PNG_COLOR_TYPE_GRAY) {
                colour.gray = sample(0);
            } else {
                colour.red = sample(0);
                colour.green = sample(1);
                colour.blue = sample(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    // Writes the chunks that come before the pixels, so header, palette and transparency must be
    // set by now.
    png_write_info(png, info);
    // The row length follows from the buffer, which covers packed samples below 8 bits too: 18
    // bytes for 2 rows gives 9 a row. The height must not be 0.
    const std::size_t row = samples.size() / static_cast<std::size_t>(height);
    std::vector<png_bytep> rows;
    for (int32_t y = 0; y < height; ++y) rows.push_back(const_cast<png_bytep>(samples.data() + static_cast<std::size_t>(y) * row));
    // Takes the whole image at once because Adam7 passes over the rows several times;
    // png_write_image runs those passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes make_jpeg(int32_t width, int32_t height, const Bytes& pixels, bool grey, bool progressive)
{
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    // The standard handler prints a fatal error and exits the process, so the calls below have no
    // results to check.
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates one with malloc and may replace it as the file
    // grows. `buffer` and `size` hold the final values after jpeg_finish_compress, and the caller
    // must free the buffer.
    jpeg_mem_dest(&jpeg, &buffer, &size);
    jpeg.image_width = static_cast<JDIMENSION>(width);
    jpeg.image_height = static_cast<JDIMENSION>(height);
    jpeg.input_components = grey ? 1 : 3;
    jpeg.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also overwrite
    // quality, sampling and scan settings, so those come afterwards.
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, 95, TRUE);
    // No chroma subsampling: a block of one colour comes back as that colour.
    jpeg.comp_info[0].h_samp_factor = 1;
    jpeg.comp_info[0].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&jpeg);
    jpeg_start_compress(&jpeg, TRUE);
    const std::size_t row = static_cast<std::size_t>(width) * (grey ? 1 : 3);
    while (jpeg.next_scanline < jpeg.image_height) {
        // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row.
        JSAMPROW line = const_cast<JSAMPROW>(pixels.data() + jpeg.next_scanline * row);
        jpeg_write_scanlines(&jpeg, &line, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes make_tga_image(int type, int32_t width, int32_t height, int bits, const Bytes& pixels, bool top_down,
                     bool right_to_left, const Bytes& colour_map)
{
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3.
    const bool mapped = type == 1 || type == 9;
    const bool run_length = type >= 9;
    Bytes tga(18, 0);
    tga[1] = mapped ? 1 : 0;
    tga[2] = static_cast<uint8_t>(type);
    if (mapped) {
        // The number of map entries, low byte first: 768 bytes are 256 entries, stored as 0x00,
        // 0x01.
        tga[5] = static_cast<uint8_t>(colour_map.size() / 3 & 0xFF);
        tga[6] = static_cast<uint8_t>(colour_map.size() / 3 >> 8);
        tga[7] = 24;
    }
    tga[12] = static_cast<uint8_t>(width & 0xFF);
    tga[13] = static_cast<uint8_t>(width >> 8);
    tga[14] = static_cast<uint8_t>(height & 0xFF);
    tga[15] = static_cast<uint8_t>(height >> 8);
    tga[16] = static_cast<uint8_t>(bits);
    // Bit 0x20 says the first stored row is the top one, 0x10 that pixels start at the right, and
    // the low bits count the alpha bits. The loops below must store pixels in the order these
    // flags announce.
    tga[17] = static_cast<uint8_t>((top_down ? 0x20 : 0) | (right_to_left ? 0x10 : 0) | (bits == 32 ? 8 : 0));
    for (std::size_t i = 0; i + 2 < colour_map.size(); i += 3)
        tga.insert(tga.end(), {colour_map[i + 2], colour_map[i + 1], colour_map[i]});
    const auto depth = static_cast<std::size_t>(bits / 8);
    for (int32_t r = 0; r < height; ++r) {
        // `r` counts stored rows and `y` is the row in `pixels`: with height 4 stored from the
        // bottom, r = 0 takes y = 3.
        const int32_t y = top_down ? r : height - 1 - r;
        std::vector<Bytes> row;
        for (int32_t c = 0; c < width; ++c) {
            const int32_t x = right_to_left ? width - 1 - c : c;
            const std::size_t at = depth * static_cast<std::size_t>(y * width + x);
            row.emplace_back(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                             pixels.begin() + static_cast<std::ptrdiff_t>(at + depth));
        }
        // A packet header holds the run less one in 7 bits, hence the limit of 128: five equal
        // pixels give 0x84 and one pixel, a lone pixel gives 0 and itself. Runs end with the row.
        // Without run-length coding `run` stays 1 and no header byte is written.
        for (std::size_t x = 0; x < row.size();) {
            std::size_t run = 1;
            while (run_length && x + run < row.size() && run < 128 && row[x + run] == row[x]) ++run;
            if (run_length) tga.push_back(static_cast<uint8_t>(run > 1 ? 0x80 | (run - 1) : 0));
            tga.insert(tga.end(), row[x].begin(), row[x].end());
            x += run;
        }
    }
    return tga;
}

Bytes make_bmp(int32_t width, int32_t height, int bits, const Bytes& pixels, const Bytes& palette)
{
    const bool fields = bits == 32;
    const uint32_t info_size = fields ? 108 : 40;  // BITMAPV4HEADER for 32 bits: its masks take alpha
    const uint32_t colours = bits == 8 ? static_cast<uint32_t>(palette.size() / 3) : 0;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored
    // in 16.
    const uint32_t row = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) / 8 + 3) / 4 * 4;
    // The pixels follow both headers and the colour table: 14 + 40 + 4 * 256 = 1078 for 8 bits
    // with 256 colours.
    const uint32_t offset = 14 + info_size + 4 * colours;
    Bytes bmp = {'B', 'M'};
    put32le(bmp, offset + row * static_cast<uint32_t>(height));
    put32le(bmp, 0);
    put32le(bmp, offset);
    put32le(bmp, info_size);
    put32le(bmp, static_cast<uint32_t>(width));
    put32le(bmp, static_cast<uint32_t>(height));  // rows from the bottom up
    put16(bmp, 1);
    put16(bmp, static_cast<uint32_t>(bits));
    put32le(bmp, fields ? 3 : 0);  // BI_BITFIELDS for 32 bits, else BI_RGB
    put32le(bmp, row * static_cast<uint32_t>(height));
    put32le(bmp, 2835);
    put32le(bmp, 2835);
    put32le(bmp, colours);
    put32le(bmp, 0);
    if (fields) {
        put32le(bmp, 0x000000FF);  // red, green, blue, alpha masks: bytes R, G, B, A in order
        put32le(bmp, 0x0000FF00);
        put32le(bmp, 0x00FF0000);
        put32le(bmp, 0xFF000000);
        put32le(bmp, 0x73524742);  // "sRGB"
        for (int i = 0; i < 12; ++i) put32le(bmp, 0);  // endpoints and gamma, unused with sRGB
    }
    for (uint32_t i = 0; i < colours; ++i) bmp.insert(bmp.end(), {palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], 0});
    const auto depth = static_cast<std::size_t>(bits / 8);
    for (int32_t r = height - 1; r >= 0; --r) {
        // Padding is counted from the start of the row, since the file position itself need not be
        // a multiple of 4 (the headers of a 24-bit file take 54 bytes).
        const std::size_t start = bmp.size();
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixels.data() + depth * static_cast<std::size_t>(r * width + x);
            if (bits == 8) bmp.push_back(p[0]);
            // Without masks BMP stores blue first, so the channels are swapped; the 32-bit form
            // keeps its order thanks to the masks above.
            if (bits == 24) bmp.insert(bmp.end(), {p[2], p[1], p[0]});
            if (bits == 32) bmp.insert(bmp.end(), {p[0], p[1], p[2], p[3]});
        }
        while (bmp.size() - start < row) bmp.push_back(0);
    }
    return bmp;
}

namespace {

// LZW codes of 9 bits packed from the low bit up, each index a literal, with a clear code before
// every 250 of them so that the code size never grows.
Bytes lzw_literals(const Bytes& indices)
{
    Bytes packed;
    uint32_t bits = 0;
    int count = 0;
    // `bits` holds the pending bits and fewer than 8 remain after each call. From empty, code 256
    // writes 0x00 and leaves a 1 bit; code 5 then joins above it as 0x0B, leaving 2 bits.
    auto emit = [&](uint32_t code) {
        bits |= code << count;
        count += 9;
        while (count >= 8) {
            packed.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // A decoder adds an entry for each code after the first that follows a clear, starting at
        // 258. 250 literals reach entry 506, below the 512 where codes would widen to 10 bits.
        if (i % 250 == 0) emit(256);
        emit(indices[i]);
    }
    // The end code; the bits still pending then go out in a last byte padded with zeros.
    emit(257);
    if (count > 0) packed.push_back(static_cast<uint8_t>(bits & 0xFF));
    return packed;
}

void put_frame(Bytes& gif, int32_t width, int32_t height, const Bytes& indices, int transparent)
{
    // The extension applies to the image that follows it, so it must precede the descriptor. A
    // negative index leaves it out.
    if (transparent >= 0) gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0});
    gif.push_back(0x2C);
    put16(gif, 0);
    put16(gif, 0);
    put16(gif, static_cast<uint32_t>(width));
    put16(gif, static_cast<uint32_t>(height));
    gif.push_back(0);  // no table of its own, not interlaced
    // Size 8 makes 256 the clear code, 257 the end code and 9 bits the first width, as
    // lzw_literals assumes.
    gif.push_back(8);  // the least code size
    const Bytes packed = lzw_literals(indices);
    // Data goes in blocks of at most 255 bytes, each after its length: 600 bytes make 255, 255 and
    // 90. A zero length ends them.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        gif.push_back(static_cast<uint8_t>(n));
        gif.insert(gif.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    gif.push_back(0);
}

}  // namespace

Bytes make_gif(int32_t width, int32_t height, const Bytes& indices, const Bytes& palette, int transparent)
{
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    put16(gif, static_cast<uint32_t>(width));
    put16(gif, static_cast<uint32_t>(height));
    gif.insert(gif.end(), {0xF7, 0, 0});  // a global table of 256 colours
    gif.insert(gif.end(), palette.begin(), palette.end());
    put_frame(gif, width, height, indices, transparent);
    Bytes other = indices;
    // 255 - i never equals i, so the second frame differs from the first at every pixel, and a
    // reader that shows the wrong frame is noticed.
    for (uint8_t& i : other) i = static_cast<uint8_t>(255 - i);
    put_frame(gif, width, height, other, -1);
    gif.push_back(0x3B);
    return gif;
}

Bytes make_pcx_true_colour(int32_t width, int32_t height, const Bytes& rgb)
{
    // Lines have an even length: width 5 gives 6, the extra byte being 0. Each row stores its red
    // line, then green, then blue.
    const int32_t line = width + width % 2;
    Bytes pcx = pcx_header(width, height, 3);
    for (int32_t y = 0; y < height; ++y)
        for (int plane = 0; plane < 3; ++plane)
            for (int32_t x = 0; x < line; ++x) {
                const uint8_t value = x < width ? rgb[3 * static_cast<std::size_t>(y * width + x) + static_cast<std::size_t>(plane)] : 0;
                // A byte with both top bits set would read as a run count, so it gets a run of one
                // before it: 0xC5 becomes 0xC1, 0xC5. Other bytes stand alone, and repeats are not
                // joined.
                if ((value & 0xC0) == 0xC0) pcx.push_back(0xC1);
                pcx.push_back(value);
            }
    return pcx;
}

