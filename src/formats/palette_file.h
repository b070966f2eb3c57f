// The forms a palette file takes: exactly 768 bytes of red, green, blue (Quake's palette.lmp); a
// PCX file with a 256-colour palette at its end; a JASC palette ("JASC-PAL", "0100", "256", then
// 256 lines "r g b"); a GIMP palette ("GIMP Palette", optional "Name:" and "Columns:" lines,
// comments "#...", then exactly 256 lines "r g b" with an optional name). Text lines end in LF
// or CRLF; components are 0 to 255.
#pragma once

#include "formats/rgb_palette.h"

#include <cstddef>
#include <cstdint>

// The most bytes of a palette file that are read whole; a longer file can only be a PCX file.
inline constexpr std::size_t PaletteFileCapacity = std::size_t{256} * 1024;

// Decodes a whole palette file of `size` bytes in any of its forms; false when it is none of
// them, leaving `palette` as it was.
bool decode_palette_file(const uint8_t* bytes, std::size_t size, Palette& palette);
