// The content hash: a 32-bit checksum of a texture's level 0 taken column by column, which stands
// for its pixels in the duplicate test.
#pragma once

#include "extract/wal_reader.h"

#include <cstddef>
#include <cstdint>

using ContentHash = uint32_t;

// The checksum's byte table in slice[0]; slices 1 to 7 let it take eight bytes a step. On
// processors with a carry-less multiply, long runs are folded 64 and 16 bytes a step with the
// fold constants instead.
struct ChecksumTable {
    uint32_t slice[8][256];
    uint64_t fold_by_64[2];  // x^544 and x^480 modulo the polynomial, bit-reflected
    uint64_t fold_by_16[2];  // x^160 and x^96
    bool carryless_multiply;
};

ChecksumTable build_checksum_table();

// Runs the checksum register `c` over `size` bytes in order (no initial or final inversion),
// folding long runs when the table allows it.
uint32_t checksum_bytes(const ChecksumTable& table, uint32_t c, const uint8_t* bytes,
                        std::size_t size);
// The same with the tables alone, eight bytes a step.
uint32_t checksum_bytes_by_table(const ChecksumTable& table, uint32_t c, const uint8_t* bytes,
                                 std::size_t size);

// The checksum of a texture's level 0 taken column by column. `columns` is scratch space of
// MaxTexturePixels bytes.
ContentHash content_hash(const ChecksumTable& table, const Texture& texture, uint8_t* columns);
