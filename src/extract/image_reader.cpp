#include "extract/image_reader.h"

#include "formats/wad.h"
#include "ground/memory.h"
#include "ground/report.h"
#include "ground/text.h"
#include "ground/workers.h"
#include "palette/remap.h"
#include "palette/source_palettes.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// The image extensions, in the order an image of them is preferred (lossless first).
constexpr const char* ImageExtensions[] = {".png", ".tga", ".bmp", ".pcx", ".gif", ".jpg", ".jpeg"};
constexpr int NoExtension = -1;

constexpr const char* SurfaceExtension = ".wal_json";
constexpr const char* LevelSuffixes[] = {".mip1", ".mip2", ".mip3"};

// The index of the image extension `name` ends in, or NoExtension.
int image_extension(const char* name)
{
    for (int i = 0; i < static_cast<int>(std::size(ImageExtensions)); ++i)
        if (ends_with_folded(name, ImageExtensions[i])) return i;
    return NoExtension;
}

std::string folded_string(const char* text, std::size_t length)
{
    std::string out(text, length);
    for (char& c : out) c = fold_ascii(c);
    return out;
}

// The entry name without its extension, folded.
std::string folded_stem(const char* name, std::size_t extension_length)
{
    return folded_string(name, std::strlen(name) - extension_length);
}

// Does the path have a folder named "textures" (any case) above its last part; where does the
// part below the first such folder start?
bool below_textures(const char* name, std::size_t& below)
{
    std::size_t start = 0;
    for (std::size_t i = 0;; ++i) {
        if (name[i] == '\0') return false;
        if (name[i] != '/') continue;
        if (i - start == 8 && starts_with_folded(name + start, 8, "textures")) {
            below = i + 1;
            return true;
        }
        start = i + 1;
    }
}

// Can an image at this path be a texture? Below a "textures" folder when the input has one; never
// in an "env" folder (the skyboxes' faces) nor the game's own palette, "pics/colormap.pcx".
bool texture_place(const char* name, bool textures_folder)
{
    std::size_t below = 0;
    if (textures_folder && !below_textures(name, below)) return false;
    if (ends_with_folded(name, "pics/colormap.pcx")) return false;
    std::size_t start = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        if (name[i] != '/') continue;
        if (i - start == 3 && starts_with_folded(name + start, 3, "env")) return false;
        start = i + 1;
    }
    return true;
}

// The companion kind a name is (an image whose stem ends in ".mipK", or a surface), with the
// folded stem of the image it belongs to; -1 for none.
int companion_of(const char* name, std::string& base)
{
    if (ends_with_folded(name, SurfaceExtension)) {
        base = folded_stem(name, std::strlen(SurfaceExtension));
        return SurfaceCompanion;
    }
    const int extension = image_extension(name);
    if (extension == NoExtension) return -1;
    const std::string stem = folded_stem(name, std::strlen(ImageExtensions[extension]));
    for (const char* glow : {"_glow", "_luma"})
        if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, glow) == 0) {
            base = stem.substr(0, stem.size() - 5);
            return GlowCompanion;
        }
    for (int k = 0; k < 3; ++k) {
        const std::size_t length = std::strlen(LevelSuffixes[k]);
        if (stem.size() > length && stem.compare(stem.size() - length, length, LevelSuffixes[k]) == 0) {
            base = stem.substr(0, stem.size() - length);
            return k + 1;
        }
    }
    return -1;
}

// One image a batch holds: its entry and bytes, and what reading it made.
enum class ImageOutcome : uint8_t { Texture, Unreadable, TooLarge, NotMultiple };

struct ImageSlot {
    ArchiveEntry entry;
    std::vector<uint8_t> bytes;
    std::string base;  // the folded path without extension, for its companions
    ImageOutcome outcome;
    char reason[128];
    int32_t width;
    int32_t height;
    bool transparent;  // pixels of alpha below 128 in a texture that is no fence
    Palette own;
    std::unique_ptr<Texture> texture;
};

// What one thread reads an image with.
struct ImageScratch {
    ImageRoom room;
    ImageRoom level_room;
    ImageRoom glow_room;
    uint8_t glow_level[4 * (MaxImagePixels / 4)];
    QuantizeScratch quantize;
    uint8_t levels[4 * (MaxImagePixels / 4 + MaxImagePixels / 16 + MaxImagePixels / 64)];
};

}  // namespace

struct ImageReading {
    const ImagePlan& plan;
    const ImageColours& colours;
    WorkerPool pool;
    int32_t slot_count;
    int32_t oldest;  // the slot of the oldest image in hand
    int32_t queued;  // images in hand, from the oldest on
    std::unique_ptr<ImageSlot[]> slots;
    std::unique_ptr<ZeroedPointer<ImageScratch>[]> scratch;
};

bool is_image_entry(const char* name)
{
    return image_extension(name) != NoExtension;
}

void plan_images(const char* path, uint8_t* buffer, InputMemory& memory, ImagePlan& plan)
{
    Input input;
    if (try_open_input(path, input) != InputOpening::Opened) return;
    const bool one_file = input.kind == InputKind::Textures;
    std::vector<std::string> images;
    std::unordered_map<std::string, bool> wals;
    bool textures_folder = false;
    int64_t stashed = 0;
    std::vector<uint8_t> room;
    const InputVisitor names{
        [] {},
        [&](const char* name) {
            std::size_t below = 0;
            textures_folder = textures_folder || below_textures(name, below);
            if (ends_with_folded(name, ".wal")) {
                plan.wal_textures = true;
                wals[folded_stem(name, 4)] = true;
            }
            std::string base;
            if (companion_of(name, base) >= 0) return true;
            if (is_image_entry(name)) images.emplace_back(name);
            return false;
        },
        [&](const InputEntry& item) {
            if (one_file) {
                // The input is one file: a texture, when it is an image.
                uint8_t first[ImageKindBytes];
                plan.any_images = image_kind(first, read_entry_upto(item.source, 0, first, sizeof first)) != ImageKind::None;
                return;
            }
            std::string base;
            const int kind = companion_of(item.name, base);
            if (kind < 0 || item.length < 0 || item.length > MaxImageFileSize || stashed + item.length > CompanionSpace)
                return;
            const auto size = static_cast<std::size_t>(item.length);
            const std::size_t at = plan.stash.size();
            plan.stash.resize(at + size);
            if (!read_entry(item.source, 0, plan.stash.data() + at, size)) {
                plan.stash.resize(at);
                return;
            }
            stashed += item.length;
            plan.companions[base][kind] = {static_cast<int64_t>(at), item.length};
        },
        [&](const char*, int64_t size) {
            // A file of an archive is read whole, as large as an image can be.
            const auto wanted = static_cast<std::size_t>(size < 0 || size > MaxImageFileSize ? MaxImageFileSize : size);
            if (room.size() < wanted) room.resize(wanted);
            return EntryBuffer{room.data(), room.size()};
        }};
    const auto files = allocate_zeroed<RunFiles>();
    quiet_warnings(true);
    walk_input(input, {buffer, TextureEntryCapacity}, memory, names, *files);
    quiet_warnings(false);
    // The best image of each path, and which are passed over.
    std::unordered_map<std::string, int> best;
    for (const std::string& name : images) {
        if (!texture_place(name.c_str(), textures_folder)) continue;
        const int extension = image_extension(name.c_str());
        const std::string stem = folded_stem(name.c_str(), std::strlen(ImageExtensions[extension]));
        const auto found = best.find(stem);
        if (found == best.end() || extension < found->second) best[stem] = extension;
    }
    for (const std::string& name : images) {
        if (!texture_place(name.c_str(), textures_folder)) continue;
        const int extension = image_extension(name.c_str());
        const std::string stem = folded_stem(name.c_str(), std::strlen(ImageExtensions[extension]));
        const bool taken = wals.count(stem) == 0 && best[stem] == extension;
        plan.roles[name] = taken ? ImageRole::Texture : ImageRole::PassedOver;
        plan.any_images = plan.any_images || taken;
        if (!taken) plan.passed_over += 1;
    }
}

ImageRole image_role(const ImagePlan& plan, const char* name)
{
    const auto found = plan.roles.find(name);
    return found == plan.roles.end() ? ImageRole::None : found->second;
}

std::string image_texture_name(const char* entry_name, bool last_only, bool& all_colours)
{
    std::size_t start = 0;
    below_textures(entry_name, start);
    std::string path = entry_name + start;
    const int extension = image_extension(path.c_str());
    if (extension != NoExtension) path.resize(path.size() - std::strlen(ImageExtensions[extension]));
    const std::size_t slash = path.rfind('/');
    const std::size_t last = slash == std::string::npos ? 0 : slash + 1;
    std::string part = path.substr(last);
    constexpr struct {
        const char* prefix;
        char mark;
    } Prefixes[] = {{"star_", '*'}, {"plus_", '+'}, {"minu_", '-'}};
    bool marked = false;
    for (const auto& p : Prefixes)
        if (!marked && starts_with_folded(part.c_str(), part.size(), p.prefix) && part.size() > 5) {
            part.erase(0, 4);
            part[0] = p.mark;
            marked = true;
        }
    if (!marked && !part.empty() && part[0] == '#') part[0] = '*';
    all_colours = part.size() > 4 && ends_with_folded(part.c_str(), "_fbr");
    if (all_colours) part.resize(part.size() - 4);
    return last_only ? part : path.substr(0, last) + part;
}

void prepare_image_colours(const Palette& palette, int32_t fullbright_count, ImageColours& colours)
{
    const int32_t plain = static_cast<int32_t>(std::min<int64_t>(candidate_count(fullbright_count), HoleIndex));
    prepare_quantize_palette(palette, std::max(plain, 1), colours.gray_preference, colours.perceptual, colours.plain);
    prepare_quantize_palette(palette, PaletteColors, colours.gray_preference, colours.perceptual, colours.every);
    prepare_quantize_palette(palette, HoleIndex, colours.gray_preference, colours.perceptual, colours.but_hole);
    // The fullbrights, entry 255 aside, shifted to the start for the nearest search.
    colours.first_bright = plain;
    Palette brights{};
    for (int32_t j = plain; j < HoleIndex; ++j) brights.entries[j - plain] = palette.entries[j];
    if (plain < HoleIndex) prepare_quantize_palette(brights, HoleIndex - plain, false, false, colours.brights);
}

namespace {

// A surface description (ericw-tools' ".wal_json"): a JSON object whose "contents" and "flags"
// are a number, a flag's name or an array of both (OR'd), "value" a number and "animation" the
// next frame's name; other members are passed over.
struct SurfaceFile {
    int32_t contents;
    int32_t flags;
    int32_t value;
    std::string animation;
};

struct NamedBit {
    const char* name;
    int32_t bit;
};

constexpr NamedBit SurfaceNames[] = {
    {"light", 0x1},    {"slick", 0x2},     {"sky", 0x4},       {"warp", 0x8},     {"trans33", 0x10},
    {"trans66", 0x20}, {"flowing", 0x40},  {"nodraw", 0x80},   {"hint", 0x100},   {"skip", 0x200},
};
constexpr NamedBit ContentNames[] = {
    {"solid", 0x1},           {"window", 0x2},          {"aux", 0x4},
    {"lava", 0x8},            {"slime", 0x10},          {"water", 0x20},
    {"mist", 0x40},           {"areaportal", 0x8000},   {"playerclip", 0x10000},
    {"monsterclip", 0x20000}, {"current_0", 0x40000},   {"current_90", 0x80000},
    {"current_180", 0x100000}, {"current_270", 0x200000}, {"current_up", 0x400000},
    {"current_down", 0x800000}, {"origin", 0x1000000},   {"monster", 0x2000000},
    {"deadmonster", 0x4000000}, {"detail", 0x8000000},   {"translucent", 0x10000000},
    {"ladder", 0x20000000},
};

struct JsonReader {
    const uint8_t* at;
    const uint8_t* end;
    bool failed;
};

void skip_space(JsonReader& r)
{
    while (r.at < r.end && (*r.at == ' ' || *r.at == '\t' || *r.at == '\n' || *r.at == '\r')) ++r.at;
}

bool take(JsonReader& r, char c)
{
    skip_space(r);
    if (r.at < r.end && *r.at == c) {
        ++r.at;
        return true;
    }
    return false;
}

// A string (escapes kept as the character after the backslash, enough for names).
bool read_string(JsonReader& r, std::string& out)
{
    out.clear();
    if (!take(r, '"')) return false;
    while (r.at < r.end && *r.at != '"') {
        if (*r.at == '\\' && r.at + 1 < r.end) ++r.at;
        out.push_back(static_cast<char>(*r.at++));
    }
    if (r.at == r.end) return false;
    ++r.at;
    return true;
}

bool read_number(JsonReader& r, int32_t& out)
{
    skip_space(r);
    bool negative = false;
    if (r.at < r.end && *r.at == '-') {
        negative = true;
        ++r.at;
    }
    int64_t value = 0;
    const uint8_t* digits = r.at;
    while (r.at < r.end && *r.at >= '0' && *r.at <= '9') {
        value = value * 10 + (*r.at++ - '0');
        if (value > INT64_C(0xFFFFFFFF)) return false;
    }
    if (r.at == digits) return false;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT64_C(0xFFFFFFFF)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

// Skips any one value.
bool skip_value(JsonReader& r, int depth = 0)
{
    skip_space(r);
    if (r.at == r.end || depth > 16) return false;
    std::string text;
    int32_t number = 0;
    if (*r.at == '"') return read_string(r, text);
    if (*r.at == '-' || (*r.at >= '0' && *r.at <= '9')) {
        if (!read_number(r, number)) return false;
        // A fraction or exponent, as numbers go in JSON.
        while (r.at < r.end && (*r.at == '.' || *r.at == 'e' || *r.at == 'E' || *r.at == '+' || *r.at == '-' ||
                                (*r.at >= '0' && *r.at <= '9')))
            ++r.at;
        return true;
    }
    if (*r.at == '[' || *r.at == '{') {
        const char close = *r.at == '[' ? ']' : '}';
        const bool object = *r.at == '{';
        ++r.at;
        if (take(r, close)) return true;
        do {
            if (object && (!read_string(r, text) || !take(r, ':'))) return false;
            if (!skip_value(r, depth + 1)) return false;
        } while (take(r, ','));
        return take(r, close);
    }
    for (const char* word : {"true", "false", "null"}) {
        const std::size_t length = std::strlen(word);
        if (static_cast<std::size_t>(r.end - r.at) >= length && std::memcmp(r.at, word, length) == 0) {
            r.at += length;
            return true;
        }
    }
    return false;
}

// The bit a flag's name stands for (any case, with or without "SURF_" or "CONTENTS_"), or false.
bool named_bit(const std::string& name, const NamedBit* names, std::size_t count, int32_t& bit)
{
    std::string folded = folded_string(name.c_str(), name.size());
    for (const char* prefix : {"surf_", "contents_"})
        if (folded.rfind(prefix, 0) == 0) folded = folded.substr(std::strlen(prefix));
    for (std::size_t i = 0; i < count; ++i)
        if (folded == names[i].name) {
            bit = names[i].bit;
            return true;
        }
    return false;
}

// A number, a name, or an array of both.
bool read_bits(JsonReader& r, const NamedBit* names, std::size_t count, int32_t& bits)
{
    skip_space(r);
    const auto one = [&](int32_t& out) {
        skip_space(r);
        if (r.at < r.end && *r.at == '"') {
            std::string name;
            return read_string(r, name) && named_bit(name, names, count, out);
        }
        return read_number(r, out);
    };
    bits = 0;
    if (!take(r, '[')) return one(bits);
    if (take(r, ']')) return true;
    do {
        int32_t bit = 0;
        if (!one(bit)) return false;
        bits |= bit;
    } while (take(r, ','));
    return take(r, ']');
}

bool read_surface_file(const uint8_t* bytes, std::size_t size, SurfaceFile& surface)
{
    JsonReader r{bytes, bytes + size, false};
    surface = SurfaceFile{};
    if (!take(r, '{')) return false;
    if (take(r, '}')) return true;
    std::string key;
    do {
        if (!read_string(r, key) || !take(r, ':')) return false;
        bool read = true;
        if (key == "contents")
            read = read_bits(r, ContentNames, std::size(ContentNames), surface.contents);
        else if (key == "flags")
            read = read_bits(r, SurfaceNames, std::size(SurfaceNames), surface.flags);
        else if (key == "value")
            read = read_number(r, surface.value);
        else if (key == "animation")
            read = read_string(r, surface.animation);
        else
            read = skip_value(r);
        if (!read) return false;
    } while (take(r, ','));
    if (!take(r, '}')) return false;
    skip_space(r);
    return r.at == r.end;
}

// Do the image's palette entries equal the palette's of the same indices?
bool palette_matches(const DecodedImage& image, const Palette& palette)
{
    for (int32_t i = 0; i < image.palette_size; ++i) {
        const PaletteEntry& entry = palette.entries[i];
        if (image.palette[i][0] != entry.red || image.palette[i][1] != entry.green || image.palette[i][2] != entry.blue)
            return false;
    }
    return true;
}

// Can a paletted image's stored indices be the texture's? In a fence texture every pixel that
// is see-through must already be at the hole's index.
bool indices_kept(const DecodedImage& image, const ImageRoom& room, bool fence)
{
    if (!image.paletted) return false;
    if (!fence) return true;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    for (std::size_t i = 0; i < pixels; ++i)
        if (room.rgba[4 * i + 3] < HoleAlpha && room.indices[i] != HoleIndex) return false;
    return true;
}

void fail_slot(ImageSlot& slot, ImageOutcome outcome, const char* reason)
{
    slot.outcome = outcome;
    copy_cut(slot.reason, reason, sizeof slot.reason - 1);
}

// Level `level` of the texture from the image's own file of it, when there is one of the size.
bool level_from_companion(const ImageReading& reading, const ImageSlot& slot, int level, const QuantizePalette& palette,
                          bool fence, uint8_t* out, ImageScratch& scratch)
{
    const auto found = reading.plan.companions.find(slot.base);
    if (found == reading.plan.companions.end() || found->second[level].size == 0) return false;
    const Companion& companion = found->second[level];
    DecodedImage image{};
    char reason[ImageReasonSize];
    if (!decode_image(reading.plan.stash.data() + companion.at, static_cast<std::size_t>(companion.size),
                      scratch.level_room, image, reason))
        return false;
    const Texture& texture = *slot.texture;
    if (image.width != texture.header.width >> level || image.height != texture.header.height >> level) return false;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (indices_kept(image, scratch.level_room, fence) && palette_matches(image, palette.colours))
        std::memcpy(out, scratch.level_room.indices, pixels);
    else
        map_pixels(palette, scratch.level_room.rgba, image.width, image.height, fence, reading.colours.dither, out,
                   scratch.quantize);
    return true;
}

// The glow map beside the image, decoded, when it has the image's size; null otherwise.
const uint8_t* glow_map(const ImageReading& reading, const ImageSlot& slot, int32_t width, int32_t height,
                        ImageScratch& scratch)
{
    const auto found = reading.plan.companions.find(slot.base);
    if (found == reading.plan.companions.end() || found->second[GlowCompanion].size == 0) return nullptr;
    const Companion& file = found->second[GlowCompanion];
    DecodedImage image{};
    char reason[ImageReasonSize];
    if (!decode_image(reading.plan.stash.data() + file.at, static_cast<std::size_t>(file.size), scratch.glow_room, image,
                      reason) ||
        image.width != width || image.height != height)
        return nullptr;
    return scratch.glow_room.rgba;
}

// Where the glow map is not black, the pixel takes the fullbright nearest to its colour with the
// glow's added.
void add_glow(const ImageColours& colours, const uint8_t* rgba, const uint8_t* glow, int32_t width, int32_t height,
              bool fence, uint8_t* out)
{
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* g = glow + 4 * i;
        if ((g[0] | g[1] | g[2]) == 0 || (fence && rgba[4 * i + 3] < HoleAlpha)) continue;
        const PaletteEntry lit{std::min(255, rgba[4 * i] + g[0]), std::min(255, rgba[4 * i + 1] + g[1]),
                               std::min(255, rgba[4 * i + 2] + g[2])};
        out[i] = static_cast<uint8_t>(colours.first_bright +
                                      nearest_entry(lit, false, colours.brights.colours, colours.brights.count));
    }
}

// Reads one image into its slot's texture.
void read_image_slot(const ImageReading& reading, ImageSlot& slot, ImageScratch& scratch)
{
    const ImageColours& colours = reading.colours;
    slot.outcome = ImageOutcome::Texture;
    slot.reason[0] = '\0';
    slot.transparent = false;
    const uint8_t* bytes = slot.bytes.data();
    const std::size_t size = slot.bytes.size();
    const ImageKind kind = image_kind(bytes, size);
    ImageSize sides{};
    if (kind == ImageKind::None) return fail_slot(slot, ImageOutcome::Unreadable, "not an image of a known kind");
    if (!image_size(bytes, size, kind, sides, slot.reason)) return fail_slot(slot, ImageOutcome::Unreadable, slot.reason);
    slot.width = sides.width;
    slot.height = sides.height;
    if (sides.width > MaxImageSide || sides.height > MaxImageSide) return fail_slot(slot, ImageOutcome::TooLarge, "");
    const int32_t multiple = colours.multiples_of_16 ? 16 : 8;
    if (sides.width % multiple != 0 || sides.height % multiple != 0)
        return fail_slot(slot, ImageOutcome::NotMultiple, "");
    DecodedImage image{};
    if (!decode_image(bytes, size, scratch.room, image, slot.reason))
        return fail_slot(slot, ImageOutcome::Unreadable, slot.reason);

    bool all_colours = false;
    const std::string name = image_texture_name(slot.entry.name, true, all_colours);
    const bool fence = !name.empty() && name[0] == '{';
    const bool water = !name.empty() && name[0] == '!';
    const int32_t width = image.width;
    const int32_t height = image.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!fence)
        for (std::size_t i = 0; i < pixels && !slot.transparent; ++i) slot.transparent = scratch.room.rgba[4 * i + 3] < HoleAlpha;

    Texture& texture = *slot.texture;
    texture.header.width = width;
    texture.header.height = height;
    int64_t offset = wad::TextureHeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        texture.level_sizes[k] = static_cast<int32_t>(mip_level_size(width, height, k));
        texture.header.mip_offsets[k] = static_cast<int32_t>(offset);
        offset += texture.level_sizes[k];
    }
    uint8_t* level0 = texture.pixels;
    QuantizePalette own_palette;
    const QuantizePalette* palette = nullptr;
    if (colours.own) {
        Palette& own = slot.own;
        if (indices_kept(image, scratch.room, fence)) {
            for (int j = 0; j < PaletteColors; ++j)
                own.entries[j] = j < image.palette_size
                                     ? PaletteEntry{image.palette[j][0], image.palette[j][1], image.palette[j][2]}
                                     : PaletteEntry{0, 0, 0};
            std::memcpy(level0, scratch.room.indices, pixels);
        } else {
            const OwnPaletteRules rules{fence, water};
            if (!make_own_palette(scratch.room.rgba, width, height, rules, own, level0, scratch.quantize, slot.reason))
                return fail_slot(slot, ImageOutcome::Unreadable, slot.reason);
        }
        prepare_quantize_palette(own, fence ? HoleIndex : PaletteColors, false, colours.perceptual, own_palette);
        palette = &own_palette;
    } else {
        palette = fence ? (all_colours ? &colours.but_hole : &colours.plain) : (all_colours ? &colours.every : &colours.plain);
        if (indices_kept(image, scratch.room, fence) && palette_matches(image, palette->colours))
            std::memcpy(level0, scratch.room.indices, pixels);
        else
            map_pixels(*palette, scratch.room.rgba, width, height, fence, colours.dither, level0, scratch.quantize);
    }
    const uint8_t* glow = colours.own || colours.first_bright >= HoleIndex ? nullptr : glow_map(reading, slot, width, height, scratch);
    if (glow != nullptr) add_glow(colours, scratch.room.rgba, glow, width, height, fence, level0);
    uint8_t* level = level0 + texture.level_sizes[0];
    for (int k = 1; k < MipLevels; ++k) {
        if (!level_from_companion(reading, slot, k, *palette, fence, level, scratch)) {
            make_mip_level(scratch.room.rgba, width, height, k, fence, scratch.levels);
            map_pixels(*palette, scratch.levels, width >> k, height >> k, fence, colours.dither, level,
                       scratch.quantize);
            if (glow != nullptr) {
                make_mip_level(glow, width, height, k, false, scratch.glow_level);
                add_glow(colours, scratch.levels, scratch.glow_level, width >> k, height >> k, fence, level);
            }
        }
        level += texture.level_sizes[k];
    }
}

void run_image_job(void* context, int32_t slot, int32_t worker)
{
    auto& reading = *static_cast<ImageReading*>(context);
    assert(worker >= 0);
    read_image_slot(reading, reading.slots[slot], *reading.scratch[worker]);
}

void end_image_reading(ImageReading* reading)
{
    stop_workers(reading->pool);
    delete reading;
}

// The header's surface and name, on the walk's thread: the surface file's fields, or (for
// Quake II) the name's.
void describe_texture(const ImageReading& reading, ImageSlot& slot)
{
    const ImageColours& colours = reading.colours;
    Texture& texture = *slot.texture;
    bool all_colours = false;
    std::string name = image_texture_name(slot.entry.name, !colours.quake2 && !colours.directory_names, all_colours);
    if (colours.quake2 && name.find('/') == std::string::npos) name = colours.input_name + "/" + name;
    copy_cut(texture.header.name, name.c_str(), wal::NameSize);
    texture.header.animation_name[0] = '\0';
    texture.header.flags = 0;
    texture.header.contents = 0;
    texture.header.value = 0;
    texture.game = colours.game;
    texture.palette = colours.palette;
    texture.entry = nullptr;
    texture.entry_size = 0;
    texture.surface_from_name = colours.quake2;
    if (colours.quake2) copy_cut(slot.entry.name, name.c_str(), MaxEntryPathLength);
    if (!colours.quake2) return;
    const auto found = reading.plan.companions.find(slot.base);
    if (found == reading.plan.companions.end() || found->second[SurfaceCompanion].size == 0) return;
    const Companion& file = found->second[SurfaceCompanion];
    SurfaceFile surface;
    if (!read_surface_file(reading.plan.stash.data() + file.at, static_cast<std::size_t>(file.size), surface)) {
        warning("Warning: cannot read the surface file of %s, its surface taken from its name\n", slot.entry.shown);
        return;
    }
    texture.surface_from_name = false;
    texture.header.flags = surface.flags;
    texture.header.contents = surface.contents;
    texture.header.value = surface.value;
    copy_cut(texture.header.animation_name, surface.animation.c_str(), wal::AnimationNameSize);
}

}  // namespace

ImageReadingPointer start_image_reading(const ImagePlan& plan, const ImageColours& colours)
{
    auto* reading = new ImageReading{plan, colours, {}, 0, 0, 0, nullptr, nullptr};
    start_workers(reading->pool, colours.threads, run_image_job, reading);
    const int32_t threads = reading->pool.thread_count;
    // Enough images in hand to keep every thread busy while the slowest of a batch ends.
    reading->slot_count = std::min(reading->pool.slot_count, 2 * threads + 2);
    reading->slots = std::make_unique<ImageSlot[]>(static_cast<std::size_t>(reading->slot_count));
    for (int32_t s = 0; s < reading->slot_count; ++s) reading->slots[s].texture = std::make_unique<Texture>();
    reading->scratch = std::make_unique<ZeroedPointer<ImageScratch>[]>(static_cast<std::size_t>(threads));
    for (int32_t w = 0; w < threads; ++w) reading->scratch[w] = allocate_zeroed<ImageScratch>();
    return {reading, end_image_reading};
}

bool reads_image(const ImageReading& reading, const char* name)
{
    return image_role(reading.plan, name) == ImageRole::Texture;
}

namespace {

// Waits for the oldest image in hand and hands it on: its warnings, and its texture to `visit`.
void hand_on_oldest(ImageReading& reading, SourcePalettes& palettes, const TextureVisitor& visit)
{
    const int32_t s = reading.oldest;
    reading.oldest = (reading.oldest + 1) % reading.slot_count;
    reading.queued -= 1;
    wait_for_slot(reading.pool, s);
    ImageSlot& slot = reading.slots[s];
    const char* shown = slot.entry.shown;
    switch (slot.outcome) {
    case ImageOutcome::Unreadable:
        if (slot.reason[0] != '\0')
            warning("Warning: cannot read image %s, skipped (%s)\n", shown, slot.reason);
        else
            warning("Warning: cannot read image %s, skipped\n", shown);
        return;
    case ImageOutcome::TooLarge:
        warning("Warning: image %s is %dx%d, larger than 512 x 512, skipped\n", shown, slot.width, slot.height);
        return;
    case ImageOutcome::NotMultiple:
        warning("Warning: texture %s is %dx%d, not a multiple of %d, skipped\n", shown, slot.width, slot.height,
                reading.colours.multiples_of_16 ? 16 : 8);
        return;
    case ImageOutcome::Texture: break;
    }
    if (slot.transparent)
        warning("Warning: image %s has transparent pixels, but its name does not start with {\n", shown);
    describe_texture(reading, slot);
    Texture& texture = *slot.texture;
    if (reading.colours.own) {
        uint8_t colours[PaletteBytes];
        encode_palette(slot.own, colours);
        texture.palette = add_source_palette(palettes, colours);
        if (texture.palette < 0) {
            warning("Warning: more than %d palettes, texture %s skipped\n", MaxSourcePalettes, shown);
            return;
        }
    }
    visit(slot.entry, texture);
}

}  // namespace

void queue_image(ImageReading& reading, const InputEntry& item, SourcePalettes& palettes, const TextureVisitor& visit)
{
    if (reading.queued == reading.slot_count) hand_on_oldest(reading, palettes, visit);
    const int32_t s = (reading.oldest + reading.queued) % reading.slot_count;
    ImageSlot& slot = reading.slots[s];
    copy_cut(slot.entry.name, item.name, MaxEntryPathLength);
    copy_cut(slot.entry.shown, item.shown, MaxEntryPathLength);
    slot.entry.container_length = 0;
    slot.entry.path_leaves = path_leaves_folder(item.stored);
    const int extension = image_extension(item.name);
    slot.base = extension == NoExtension ? std::string() : folded_stem(item.name, std::strlen(ImageExtensions[extension]));
    // Read whole, up to the largest file an image the program takes can be.
    const int64_t length = item.length < 0 ? MaxImageFileSize : std::min(item.length, MaxImageFileSize);
    slot.bytes.resize(static_cast<std::size_t>(length));
    slot.bytes.resize(read_entry_upto(item.source, 0, slot.bytes.data(), slot.bytes.size()));
    submit_slot(reading.pool, s);
    reading.queued += 1;
}

void finish_images(ImageReading& reading, SourcePalettes& palettes, const TextureVisitor& visit)
{
    while (reading.queued > 0) hand_on_oldest(reading, palettes, visit);
}

void report_passed_over(const ImagePlan& plan)
{
    if (plan.passed_over > 0)
        warning("Warning: %d images stand beside a texture of the same name, passed over\n", plan.passed_over);
}
