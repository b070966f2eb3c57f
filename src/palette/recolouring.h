// What re-colouring the textures needs, prepared once by the palette stage before the walk:
// nothing without "-palette"; the remap table with it; and with "-dither" the ditherer too.
#pragma once

#include "ground/settings.h"
#include "palette/dither.h"
#include "palette/palette.h"
#include "palette/remap.h"

enum class RecolourKind { Copy, Table, Dither };

struct Recolouring {
    RecolourKind kind;
    RemapTable table;      // with Table and Dither
    Ditherer* ditherer;    // with Dither only
};

// Prepares the re-colouring the settings ask for, printing "building color remapping table"
// when there is one; `room` becomes the ditherer when dithering.
void prepare_recolouring(const Settings& settings, const Palette& game, const Palette& target,
                         Ditherer& room, Recolouring& recolouring);
