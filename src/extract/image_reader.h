// Images as textures: the texture each image of the plan (extract/image_plan.h) becomes in the
// palette of the output. Images are decoded and re-coloured on the run's threads, a few at a
// time, and handed on in the input's order.
#pragma once

#include "extract/image_decoder.h"
#include "extract/image_plan.h"
#include "extract/wal_reader.h"
#include "palette/quantize.h"

#include <cstdint>
#include <memory>
#include <string>

// The palette that image textures are re-coloured into, set once before the walk.
struct ImageColours {
    bool own;           // each takes a palette of its own (a WAD3)
    int32_t palette;    // else: its index in SourcePalettes
    QuantizePalette plain;     // entries 0 to 255 - fullbrights (never 255)
    QuantizePalette every;     // every entry: an "_fbr" image
    QuantizePalette but_hole;  // every entry but 255: an "_fbr" fence image
    QuantizePalette brights;   // the fullbrights but 255, from entry first_bright on, for glow maps
    std::unique_ptr<Ditherer> lookups[3];  // with `perceptual`: of plain, every and but_hole
    int32_t first_bright;      // 256 when there are none
    bool dither;
    bool perceptual;
    bool gray_preference;
    SourceGame game;          // the game the textures are taken for
    bool quake2;              // written as WALs: SET/NAME paths and surfaces
    bool directory_names;     // names keep their folders ("-dirname")
    bool multiples_of_16;     // else sides are multiples of 8
    std::string input_name;   // the SET of an image at the top of the input (with `quake2`)
    int32_t threads;
};

// Prepares the fixed-palette tables of `colours` from the palette the images take.
void prepare_image_colours(const Palette& palette, int32_t fullbright_count, ImageColours& colours);

// The images met in the walk, read on the run's threads a few at a time.
struct ImageReading;

// Starts the reading of images on `colours.threads` threads; `plan` and `colours` are the run's
// and outlive it.
using ImageReadingPointer = std::unique_ptr<ImageReading, void (*)(ImageReading*)>;
ImageReadingPointer start_image_reading(const ImagePlan& plan, const ImageColours& colours);

// Is the entry an image texture of the plan?
bool reads_image(const ImageReading& reading, const char* name);

// Takes one image entry of the walk (its bytes read now) to be read on a thread; when as many
// are in hand as the threads keep busy, the oldest is first handed on as finish_images does.
void queue_image(ImageReading& reading, const InputEntry& item, SourcePalettes& palettes, const TextureVisitor& visit);

// Hands on every image in hand, in the order they came: the warnings of those that do not
// become textures, and each texture to `visit`; an image's own palette goes into `palettes`.
void finish_images(ImageReading& reading, SourcePalettes& palettes, const TextureVisitor& visit);

// After the walk: "Warning: N images stand beside a texture of the same name, passed over".
void report_passed_over(const ImagePlan& plan);
