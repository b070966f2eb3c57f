#include "extract/registry.h"

#include <cstdio>
#include <cstring>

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

// Names compare whole, or with directory names from their sixth character to their sixteenth,
// so that e1u1/wall and e2u1/wall are the same name.
bool same_name(const char* stored, const char* working, bool directory_names)
{
    const char* a = stored;
    const char* b = working;
    std::size_t a_length = field_length(stored);
    std::size_t b_length = field_length(working);
    if (directory_names) {
        constexpr std::size_t Skip = 5;
        a_length = a_length > Skip ? a_length - Skip : 0;
        b_length = b_length > Skip ? b_length - Skip : 0;
        a += Skip;
        b += Skip;
    }
    return a_length == b_length && std::memcmp(a, b, a_length) == 0;
}

}  // namespace

ChecksumTable build_checksum_table()
{
    ChecksumTable table;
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

ContentHash content_hash(const ChecksumTable& table, const Texture& texture, uint8_t* columns)
{
    // Put level 0 in column order, then run the checksum over it in one sequential pass.
    const std::size_t width = static_cast<std::size_t>(texture.width);
    const std::size_t height = static_cast<std::size_t>(texture.height);
    const uint8_t* pixels = texture.pixels;
    constexpr std::size_t Block = 16;
    for (std::size_t y0 = 0; y0 < height; y0 += Block) {
        const std::size_t y1 = y0 + Block < height ? y0 + Block : height;
        for (std::size_t x0 = 0; x0 < width; x0 += Block) {
            const std::size_t x1 = x0 + Block < width ? x0 + Block : width;
            for (std::size_t y = y0; y < y1; ++y)
                for (std::size_t x = x0; x < x1; ++x) columns[x * height + y] = pixels[y * width + x];
        }
    }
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
    for (int32_t k = 0; k < registry.count; ++k) {
        if (!same_name(registry.names[k], working, directory_names)) continue;
        if (registry.hashes[k] == hash) {
            duplicate = true;
        } else if (!directory_names) {
            std::size_t length = std::strlen(working);
            if (length >= LumpNameSize)
                std::printf("Warning: cannot rename duplicate name: %s\n", working);
            else
                working[length] = '_';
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
    registry.hashes[slot] = hash;

    stage_texture(extraction.staging, registry.names[slot], texture);

    registry.total_size += lump.size;
    registry.count += 1;
}
