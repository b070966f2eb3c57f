#include "extract/registry.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TEXMILL_CARRYLESS_FOLD 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t ChecksumPolynomial = 0x09823B6E;

uint32_t load_le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool is_usable_header_name(const char* name)
{
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_folded(const char* text, std::size_t length, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    if (length < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(text[i]) != prefix[i]) return false;
    return true;
}

// Length of a name held in a 16-byte field that has no terminator when full.
std::size_t field_length(const char* field)
{
    std::size_t n = 0;
    while (n < LumpNameSize && field[n] != '\0') ++n;
    return n;
}

// The part of a name that duplicates are compared on: the whole name, or with directory names
// its sixth to sixteenth characters, so that e1u1/wall and e2u1/wall are the same name.
struct ComparedPart {
    const char* start;
    std::size_t length;
};

ComparedPart compared_part(const char* name, bool directory_names)
{
    constexpr std::size_t Skip = 5;
    std::size_t length = field_length(name);
    if (!directory_names) return {name, length};
    return length > Skip ? ComparedPart{name + Skip, length - Skip} : ComparedPart{name, 0};
}

bool same_name(const char* stored, const char* working, bool directory_names)
{
    const ComparedPart a = compared_part(stored, directory_names);
    const ComparedPart b = compared_part(working, directory_names);
    return a.length == b.length && std::memcmp(a.start, b.start, a.length) == 0;
}

// A hash of the compared part: names that compare equal have equal keys, so a key that differs
// settles a comparison at once.
uint32_t name_key(const char* name, bool directory_names)
{
    const ComparedPart part = compared_part(name, directory_names);
    uint32_t key = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < part.length; ++i)
        key = (key ^ static_cast<unsigned char>(part.start[i])) * 16777619u;
    return key;
}

}  // namespace

namespace {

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
// Folds `size` (64 or more) bytes into 16 with carry-less multiplies, keeping the checksum: the
// register after the 16 bytes from 0 is the register after all of `bytes` from `c`. Returns the
// bytes consumed, a multiple of 16; the 16 folded bytes go to `folded`.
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
        uint32_t low = c ^ load_le32(bytes);
        uint32_t high = load_le32(bytes + 4);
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
    const auto width = static_cast<std::size_t>(texture.width);
    const auto height = static_cast<std::size_t>(texture.height);
    transpose(texture.pixels, width, height, columns);
    return ~checksum_bytes(table, 0xFFFFFFFF, columns, width * height);
}

void choose_texture_name(const char* header_name, const char* entry_name,
                         char (&name)[EntryNameSize + 1])
{
    const char* source = header_name;
    std::size_t length = std::strlen(header_name);
    if (!is_usable_header_name(header_name)) {
        source = entry_name;
        length = std::strlen(entry_name);
        if (starts_with_folded(source, length, "textures/")) {
            source += 9;
            length -= 9;
        }
        if (length >= 4 && starts_with_folded(source + length - 4, 4, ".wal")) length -= 4;
    }
    if (length > EntryNameSize) length = EntryNameSize;
    std::memcpy(name, source, length);
    name[length] = '\0';
}

void derive_name(const char* texture_name, bool directory_names, char (&working)[LumpNameSize + 1])
{
    const std::size_t length = std::strlen(texture_name);
    const char* start = texture_name;
    if (!directory_names) {
        // The first separator among positions 0 to min(length, 15).
        const std::size_t last = length < 15 ? length : 15;
        for (std::size_t i = 0; i <= last && i < length; ++i)
            if (texture_name[i] == '/' || texture_name[i] == '\\') {
                start = texture_name + i + 1;
                break;
            }
    }
    std::size_t rest = length - static_cast<std::size_t>(start - texture_name);
    std::size_t kept = rest < LumpNameSize ? rest : LumpNameSize;
    std::memset(working, 0, sizeof working);
    std::memcpy(working, start, kept);
    if (directory_names && length > LumpNameSize)
        std::printf("Warning: long name, truncated to: %s\n", working);
}

void register_texture(Extraction& extraction, const ArchiveEntry& entry, const Texture& texture)
{
    TextureRegistry& registry = extraction.registry;
    const bool directory_names = extraction.settings.directory_names;

    char texture_name[EntryNameSize + 1];
    choose_texture_name(texture.name, entry.name, texture_name);
    char working[LumpNameSize + 1];
    derive_name(texture_name, directory_names, working);
    const ContentHash hash = content_hash(extraction.checksums, texture, extraction.columns);

    // One forward pass over every accepted texture; a rename counts for the comparisons after it.
    bool duplicate = false;
    uint32_t key = name_key(working, directory_names);
    for (int32_t k = 0; k < registry.count; ++k) {
        if (registry.name_keys[k] != key || !same_name(registry.names[k], working, directory_names))
            continue;
        if (registry.hashes[k] == hash) {
            duplicate = true;
        } else if (!directory_names) {
            std::size_t length = std::strlen(working);
            if (length >= LumpNameSize) {
                std::printf("Warning: cannot rename duplicate name: %s\n", working);
            } else {
                working[length] = '_';
                key = name_key(working, directory_names);
            }
        }
    }
    if (duplicate) return;

    if (registry.count == RegistryCapacity) {
        std::printf("Warning: texture limit of %d reached, %s skipped\n", RegistryCapacity,
                    entry.name);
        return;
    }

    const int32_t slot = registry.count;
    LumpEntry& lump = registry.entries[slot];
    lump.data_offset =
        slot == 0 ? 0 : registry.entries[slot - 1].data_offset + registry.entries[slot - 1].size;
    lump.size = static_cast<int32_t>(mip_record_size(texture.width, texture.height));
    lump.stored_size = lump.size;
    lump.type = LumpTypeTexture;
    lump.compression = 0;
    lump.filler = 0;
    std::memcpy(lump.name, working, LumpNameSize);
    std::memcpy(registry.names[slot], working, LumpNameSize);
    registry.name_keys[slot] = key;
    registry.hashes[slot] = hash;

    stage_texture(extraction.staging, registry.names[slot], texture);

    registry.total_size += lump.size;
    registry.count += 1;
}
