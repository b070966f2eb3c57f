// Images as textures: which image files of the input are textures and which belong to one (its
// mip levels, its surface description), the name each gives, and the texture each becomes in
// the palette of the output. Images are decoded and re-coloured on the run's threads, a few at
// a time, and handed on in the input's order.
#pragma once

#include "extract/image_decoder.h"
#include "extract/wal_reader.h"
#include "palette/quantize.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Does the entry name end in an image's extension: .png, .tga, .bmp, .pcx, .gif, .jpg or .jpeg,
// in any case?
bool is_image_entry(const char* name);

// The largest image file read; a larger one cannot be an image the program takes.
inline constexpr int64_t MaxImageFileSize = int64_t{16} << 20;
// What the files that belong to images (their mip levels and surfaces) may take in memory.
inline constexpr int64_t CompanionSpace = int64_t{256} << 20;

// What an image entry is to the run.
enum class ImageRole : uint8_t {
    None,        // not an image the run reads
    Texture,     // a texture of its own
    PassedOver,  // a texture or a better image of the same path is read instead
};

// A file that belongs to an image texture: one of its mip levels ("NAME.mip1.png" to
// "NAME.mip3.png"), its surface ("NAME.wal_json") or its glow map ("NAME_glow.png" or
// "NAME_luma.png"), kept in memory from the plan's look on.
inline constexpr int CompanionKinds = 5;  // the surface, levels 1 to 3, the glow map
inline constexpr int SurfaceCompanion = 0;
inline constexpr int GlowCompanion = 4;

struct Companion {
    int64_t at;  // into ImagePlan::stash
    int64_t size;
};

// The images of the input, looked at by their names before the walk.
struct ImagePlan {
    bool any_images;     // the input holds image textures
    bool wal_textures;   // it holds WAL entries
    int32_t passed_over;
    std::unordered_map<std::string, ImageRole> roles;  // by entry name
    // By the folded path without extension of the image they belong to: [0] the surface, [k]
    // level k.
    std::unordered_map<std::string, Companion[CompanionKinds]> companions;
    std::vector<uint8_t> stash;
};

// Looks at the input at `path` by its entry names alone (and reads the files that belong to
// images): in an input with a folder named "textures" (any case), only the images below one are
// textures; never those in an "env" folder (skyboxes' faces) nor "pics/colormap.pcx" (the
// game's palette). Of the images of one path (without the extension, compared folded), only the first
// of png, tga, bmp, pcx, gif, jpg and jpeg is read, and none when a WAL has that path. Quiet but
// for fatal errors. `buffer` holds TextureEntryCapacity bytes.
void plan_images(const char* path, uint8_t* buffer, InputMemory& memory, ImagePlan& plan);

// The role of an entry in the plan.
ImageRole image_role(const ImagePlan& plan, const char* name);

// The texture name an image's entry path gives: its path below the input's "textures" folder (or
// below the input, without one) without the extension, or with `last_only` only its last part;
// in that part the first of the prefixes "star_", "plus_" and "minu_" (any case) is the mark it
// stands for ('*', '+', '-'), a leading '#' is '*', and a final "_fbr" (any case) is dropped
// (`all_colours` is then set).
std::string image_texture_name(const char* entry_name, bool last_only, bool& all_colours);

// The palette that image textures are re-coloured into, set once before the walk.
struct ImageColours {
    bool own;           // each takes a palette of its own (a WAD3)
    int32_t palette;    // else: its index in SourcePalettes
    QuantizePalette plain;     // entries 0 to 255 - fullbrights (never 255)
    QuantizePalette every;     // every entry: an "_fbr" image
    QuantizePalette but_hole;  // every entry but 255: an "_fbr" fence image
    QuantizePalette brights;   // the fullbrights but 255, from entry first_bright on, for glow maps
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
