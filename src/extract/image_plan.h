// Which image files of the input are textures and which belong to one (its mip levels, its
// surface description, its glow map), looked at by their names before the walk; and the name
// an image gives its texture.
#pragma once

#include "input/input.h"

#include <cstdint>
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

// The folded path of an image entry without its extension: what its companions are found by.
std::string image_base(const char* name);
