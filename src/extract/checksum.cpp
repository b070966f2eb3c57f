// The content hash: a 32-bit checksum of level 0 taken column by column.
#include "extract/checksum.h"

#include "ground/bytes.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TEXMILL_CARRYLESS_FOLD 1
#include <immintrin.h>
#endif

namespace {

// The table's polynomial in the form its byte loop uses: an odd register is XORed with it and
// shifted right, which amounts to (c >> 1) XOR 0x04C11DB7.
constexpr uint32_t ChecksumPolynomial = 0x09823B6E;

// x^power modulo the checksum's polynomial, bit-reflected into the form the folding multiplies
// with (shifted left by one, as the reflected product comes out one bit short).
uint64_t fold_constant(int power)
{
    // The polynomial in normal bit order: the reflected constant reversed, plus x^32.
    uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((ChecksumPolynomial >> 1) & (uint32_t{1} << bit)) reversed |= uint32_t{1} << (31 - bit);
    uint64_t remainder = 1;
    for (int i = 0; i < power; ++i) {
        remainder <<= 1;
        if (remainder & (uint64_t{1} << 32)) remainder ^= (uint64_t{1} << 32) | reversed;
    }
    uint64_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (remainder & (uint64_t{1} << bit)) reflected |= uint64_t{1} << (31 - bit);
    return reflected << 1;
}

bool processor_has_carryless_multiply()
{
#if defined(TEXMILL_CARRYLESS_FOLD)
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

#if defined(TEXMILL_CARRYLESS_FOLD)
// 16 bytes, unaligned.
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times x^n, reduced by the constants `k` of n, plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds `size` (64 or more) bytes into 16 with carry-less multiplies, keeping the checksum: the
// register after the 16 bytes from 0 is the register after all of `bytes` from `c`. Returns the
// bytes consumed, a multiple of 16; the 16 folded bytes go to `folded`.
__attribute__((target("pclmul,sse4.1"))) std::size_t
fold_carryless(const ChecksumTable& table, uint32_t c, const uint8_t* bytes, std::size_t size,
               uint8_t (&folded)[16])
{
    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    std::size_t done = 64;
    const __m128i by_64 = _mm_set_epi64x(static_cast<long long>(table.fold_by_64[1]),
                                         static_cast<long long>(table.fold_by_64[0]));
    for (; size - done >= 64; done += 64) {
        x1 = fold(x1, by_64, load(bytes + done));
        x2 = fold(x2, by_64, load(bytes + done + 16));
        x3 = fold(x3, by_64, load(bytes + done + 32));
        x4 = fold(x4, by_64, load(bytes + done + 48));
    }
    const __m128i by_16 = _mm_set_epi64x(static_cast<long long>(table.fold_by_16[1]),
                                         static_cast<long long>(table.fold_by_16[0]));
    x1 = fold(x1, by_16, x2);
    x1 = fold(x1, by_16, x3);
    x1 = fold(x1, by_16, x4);
    for (; size - done >= 16; done += 16) x1 = fold(x1, by_16, load(bytes + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x1);
    return done;
}
#endif

}  // namespace

ChecksumTable build_checksum_table()
{
    ChecksumTable table;
    table.fold_by_64[0] = fold_constant(4 * 128 + 32);
    table.fold_by_64[1] = fold_constant(4 * 128 - 32);
    table.fold_by_16[0] = fold_constant(128 + 32);
    table.fold_by_16[1] = fold_constant(128 - 32);
    table.carryless_multiply = processor_has_carryless_multiply();
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            if (c & 1) c ^= ChecksumPolynomial;
            c >>= 1;
        }
        table.slice[0][n] = c;
    }
    for (int s = 1; s < 8; ++s)
        for (int n = 0; n < 256; ++n) {
            uint32_t c = table.slice[s - 1][n];
            table.slice[s][n] = (c >> 8) ^ table.slice[0][c & 0xFF];
        }
    return table;
}

uint32_t checksum_bytes(const ChecksumTable& table, uint32_t c, const uint8_t* bytes,
                        std::size_t size)
{
#if defined(TEXMILL_CARRYLESS_FOLD)
    if (table.carryless_multiply && size >= 64) {
        uint8_t folded[16];
        const std::size_t done = fold_carryless(table, c, bytes, size, folded);
        c = checksum_bytes_by_table(table, 0, folded, sizeof folded);
        return checksum_bytes_by_table(table, c, bytes + done, size - done);
    }
#endif
    return checksum_bytes_by_table(table, c, bytes, size);
}

uint32_t checksum_bytes_by_table(const ChecksumTable& table, uint32_t c, const uint8_t* bytes,
                                 std::size_t size)
{
    const auto& t = table.slice;
    for (; size >= 8; size -= 8, bytes += 8) {
        uint32_t low = c ^ static_cast<uint32_t>(get_le32(bytes));
        uint32_t high = static_cast<uint32_t>(get_le32(bytes + 4));
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
            t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; --size, ++bytes) c = t[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
    return c;
}

namespace {

// Column order of a width x height byte image: columns[x * height + y] = pixels[y * width + x].
void scalar_transpose(const uint8_t* pixels, std::size_t width, std::size_t height,
                      std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1,
                      uint8_t* columns)
{
    for (std::size_t x = x0; x < x1; ++x)
        for (std::size_t y = y0; y < y1; ++y) columns[x * height + y] = pixels[y * width + x];
}

#if defined(__SSE2__)
// Transposes one 16 x 16 block: 16 rows `row_stride` apart into 16 columns `column_stride` apart.
void transpose_block(const uint8_t* rows, std::size_t row_stride, uint8_t* columns,
                     std::size_t column_stride)
{
    __m128i a[16];
    __m128i b[16];
    for (int i = 0; i < 16; ++i)
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + i * row_stride));
    // Interleave bytes, then 16-, 32- and 64-bit units of neighbouring registers; after the four
    // steps register c holds column c.
    for (int k = 0; k < 8; ++k) {
        b[k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
        b[k + 8] = _mm_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
    }
    for (int h = 0; h < 16; h += 8)
        for (int k = 0; k < 4; ++k) {
            a[h + k] = _mm_unpacklo_epi16(b[h + 2 * k], b[h + 2 * k + 1]);
            a[h + 4 + k] = _mm_unpackhi_epi16(b[h + 2 * k], b[h + 2 * k + 1]);
        }
    for (int g = 0; g < 16; g += 4)
        for (int m = 0; m < 2; ++m) {
            b[g + m] = _mm_unpacklo_epi32(a[g + 2 * m], a[g + 2 * m + 1]);
            b[g + 2 + m] = _mm_unpackhi_epi32(a[g + 2 * m], a[g + 2 * m + 1]);
        }
    for (int c = 0; c < 16; c += 2) {
        const __m128i low = _mm_unpacklo_epi64(b[c], b[c + 1]);
        const __m128i high = _mm_unpackhi_epi64(b[c], b[c + 1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + c * column_stride), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + (c + 1) * column_stride), high);
    }
}
#endif

void transpose(const uint8_t* pixels, std::size_t width, std::size_t height, uint8_t* columns)
{
    std::size_t full_width = 0;
    std::size_t full_height = 0;
#if defined(__SSE2__)
    full_width = width - width % 16;
    full_height = height - height % 16;
    for (std::size_t y = 0; y < full_height; y += 16)
        for (std::size_t x = 0; x < full_width; x += 16)
            transpose_block(pixels + y * width + x, width, columns + x * height + y, height);
#endif
    // What the 16 x 16 blocks leave: the last rows, and the last columns.
    scalar_transpose(pixels, width, height, 0, full_width, full_height, height, columns);
    scalar_transpose(pixels, width, height, full_width, width, 0, height, columns);
}

}  // namespace

ContentHash content_hash(const ChecksumTable& table, const Texture& texture, uint8_t* columns)
{
    // Put level 0 in column order, then run the checksum over it in one sequential pass.
    const auto width = static_cast<std::size_t>(texture.header.width);
    const auto height = static_cast<std::size_t>(texture.header.height);
    transpose(texture.pixels, width, height, columns);
    return ~checksum_bytes(table, 0xFFFFFFFF, columns, width * height);
}

