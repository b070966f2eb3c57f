/*
 * Turns image files into textures on several threads while keeping the input's order. queue_image
 * reads an entry's bytes into the next slot of a ring and submits it; a worker runs
 * read_image_slot, which decodes the image, maps it to a palette and fills the mip levels;
 * hand_on_oldest waits for the oldest slot, prints its warnings and passes its texture to the
 * visitor. Between submit_slot and wait_for_slot a slot belongs to its worker, while the ring and
 * SourcePalettes belong to the walk's thread. With a fixed palette, prepare_image_colours has to
 * come first; finish_images has to come before the reading is destroyed.
 */
#include "extract/image_reader.h"

#include "extract/surface_file.h"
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

// One image a batch holds: its entry and bytes, and what reading it made.
enum class ImageOutcome : uint8_t { Texture, Unreadable, TooLarge, NotMultiple };

// A slot serves image after image, so read_image_slot and describe_texture must set again whatever
// an earlier image may have left in it.
struct ImageSlot {
    ArchiveEntry entry;
    std::vector<uint8_t> bytes;
    std::string base;  // the folded path without extension, for its companions
    ImageOutcome outcome;
    // Empty for TooLarge and NotMultiple, whose warnings are made from width and height instead.
    char reason[128];
    int32_t width;
    int32_t height;
    bool transparent;  // pixels of alpha below 128 in a texture that is no fence
    // Filled only when images take palettes of their own. It waits here because hand_on_oldest,
    // not the worker, adds it to the shared list.
    Palette own;
    std::unique_ptr<Texture> texture;
};

// What one thread reads an image with.
struct ImageScratch {
    // Three rooms, since the pixels of the image and of its glow map are read again for each lower
    // level, while the files of single levels are decoded in between. In a shared room the first
    // such file would overwrite the image.
    ImageRoom room;
    ImageRoom level_room;
    ImageRoom glow_room;
    // Level 1 is the largest level made here, a quarter of the image: 65536 pixels of 4 bytes for
    // an image of 262144.
    uint8_t glow_level[4 * (MaxImagePixels / 4)];
    QuantizeScratch quantize;
    uint8_t levels[4 * (MaxImagePixels / 4 + MaxImagePixels / 16 + MaxImagePixels / 64)];
};

}  // namespace

// State shared by the walk's thread and the workers. The images in hand sit in slots oldest,
// oldest + 1 and so on, modulo slot_count, and queued stays between 0 and slot_count. Workers read
// plan and colours without a lock, so neither may change while images are in hand.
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

void prepare_image_colours(const Palette& palette, int32_t fullbright_count, ImageColours& colours)
{
    // Stops before HoleIndex even when there are no fullbrights, so that the plain table can serve
    // fence textures too: no opaque pixel is mapped to the hole. With 32 fullbrights, entries 0 to
    // 223 remain and plain is 224.
    const int32_t plain = static_cast<int32_t>(std::min<int64_t>(candidate_count(fullbright_count), HoleIndex));
    // By CIEDE2000 each palette is looked up as dithering looks it up: measuring every candidate
    // for each colour of a true-colour image would take most of the run.
    for (auto& lookup : colours.lookups) lookup = colours.perceptual ? std::make_unique<Ditherer>() : nullptr;
    // The table keeps at least one entry, even when the fullbright count leaves no candidates.
    prepare_quantize_palette(palette, std::max(plain, 1), colours.gray_preference, colours.perceptual, colours.plain,
                             colours.lookups[0].get());
    prepare_quantize_palette(palette, PaletteColors, colours.gray_preference, colours.perceptual, colours.every,
                             colours.lookups[1].get());
    prepare_quantize_palette(palette, HoleIndex, colours.gray_preference, colours.perceptual, colours.but_hole,
                             colours.lookups[2].get());
    // The fullbrights, entry 255 aside, shifted to the start for the nearest search.
    colours.first_bright = plain;
    // With plain at 224, entries 224 to 254 move to 0 to 30, and add_glow adds first_bright to get
    // the real index back. With plain at HoleIndex there is nothing to move and brights is not
    // prepared; read_image_slot tests first_bright for this before it uses the table.
    Palette brights{};
    for (int32_t j = plain; j < HoleIndex; ++j) brights.entries[j - plain] = palette.entries[j];
    if (plain < HoleIndex) prepare_quantize_palette(brights, HoleIndex - plain, false, false, colours.brights);
}

namespace {

// Do the image's palette entries equal the palette's of the same indices?
bool palette_matches(const DecodedImage& image, const Palette& palette)
{
    // Only the entries the image has are compared: one with 16 colours matches when those 16
    // agree.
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
    // Outside a fence no index stands for transparency, so the stored indices hold whatever their
    // alpha.
    if (!fence) return true;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    for (std::size_t i = 0; i < pixels; ++i)
        if (room.rgba[4 * i + 3] < HoleAlpha && room.indices[i] != HoleIndex) return false;
    return true;
}

// Records a failure without printing it. hand_on_oldest makes the warning when the image's turn
// comes, so warnings follow the input's order and not the order in which threads finish.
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
    // A file that cannot be decoded, or has the wrong size, is passed over without a warning: on
    // false the caller computes the level from the image.
    if (!decode_image(reading.plan.stash.data() + companion.at, static_cast<std::size_t>(companion.size),
                      scratch.level_room, image, reason))
        return false;
    const Texture& texture = *slot.texture;
    // A 64x32 texture takes only a 16x8 file as its level 2.
    if (image.width != texture.header.width >> level || image.height != texture.header.height >> level) return false;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // Indices can be copied only if they mean the same colours in the palette already chosen for
    // level 0; otherwise the level is mapped from its colours.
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
    // The sizes must agree because add_glow steps through both images with one index.
    if (!decode_image(reading.plan.stash.data() + file.at, static_cast<std::size_t>(file.size), scratch.glow_room, image,
                      reason) ||
        image.width != width || image.height != height)
        return nullptr;
    // Points into this thread's glow_room, which no level file is decoded into, so one decoding
    // serves all the levels.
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
        // See-through pixels of a fence are left out so that they keep the hole's index.
        if ((g[0] | g[1] | g[2]) == 0 || (fence && rgba[4 * i + 3] < HoleAlpha)) continue;
        // The sum starts from the image's own colour, not from the palette entry already in out,
        // and is capped: 250 with a glow of 20 gives 255.
        const PaletteEntry lit{std::min(255, rgba[4 * i] + g[0]), std::min(255, rgba[4 * i + 1] + g[1]),
                               std::min(255, rgba[4 * i + 2] + g[2])};
        // The search runs over the shifted copy, so a result of 3 with first_bright at 224 is
        // written as 227.
        out[i] = static_cast<uint8_t>(colours.first_bright +
                                      nearest_entry(lit, false, colours.brights.colours, colours.brights.count));
    }
}

// Reads one image into its slot's texture.
void read_image_slot(const ImageReading& reading, ImageSlot& slot, ImageScratch& scratch)
{
    const ImageColours& colours = reading.colours;
    slot.outcome = ImageOutcome::Texture;
    // An old reason or transparency mark would otherwise turn up in this image's warnings.
    slot.reason[0] = '\0';
    slot.transparent = false;
    const uint8_t* bytes = slot.bytes.data();
    const std::size_t size = slot.bytes.size();
    const ImageKind kind = image_kind(bytes, size);
    ImageSize sides{};
    if (kind == ImageKind::None) return fail_slot(slot, ImageOutcome::Unreadable, "not an image of a known kind");
    if (!image_size(bytes, size, kind, sides, slot.reason)) return fail_slot(slot, ImageOutcome::Unreadable, slot.reason);
    // Set before the limits are tested, as the warnings for both print the sides.
    slot.width = sides.width;
    slot.height = sides.height;
    // Tested before decoding, as the scratch levels have room for MaxImagePixels only. The product
    // is taken in 64 bits because 65536x65536 does not fit in 32. An image of 512x512 is exactly
    // at the limit and passes.
    if (int64_t{sides.width} * sides.height > MaxImagePixels) return fail_slot(slot, ImageOutcome::TooLarge, "");
    // Sides must halve evenly down to the last level: 8 becomes 4, 2 and then 1 at level 3.
    const int32_t multiple = colours.multiples_of_16 ? 16 : 8;
    if (sides.width % multiple != 0 || sides.height % multiple != 0)
        return fail_slot(slot, ImageOutcome::NotMultiple, "");
    DecodedImage image{};
    if (!decode_image(bytes, size, scratch.room, image, slot.reason))
        return fail_slot(slot, ImageOutcome::Unreadable, slot.reason);

    bool all_colours = false;
    // The flag is true here whatever the options, unlike in describe_texture, so the first
    // character tested below does not depend on whether names keep their folders.
    const std::string name = image_texture_name(slot.entry.name, true, all_colours);
    const bool fence = !name.empty() && name[0] == '{';
    const bool water = !name.empty() && name[0] == '!';
    const int32_t width = image.width;
    const int32_t height = image.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Transparency outside a fence is only noted, for a warning later, and the image still becomes
    // a texture. The loop ends at the first such pixel.
    if (!fence)
        for (std::size_t i = 0; i < pixels && !slot.transparent; ++i) slot.transparent = scratch.room.rgba[4 * i + 3] < HoleAlpha;

    Texture& texture = *slot.texture;
    texture.header.width = width;
    texture.header.height = height;
    // Offsets count from the start of a mip texture with its header, though texture.pixels holds
    // the levels alone. For 64x64 and a header of h bytes they are h, h + 4096, h + 5120 and h +
    // 5376.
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
        // No palette comparison is needed here, since the image's palette becomes the texture's,
        // with black in the entries it lacks.
        if (indices_kept(image, scratch.room, fence)) {
            for (int j = 0; j < PaletteColors; ++j)
                own.entries[j] = j < image.palette_size
                                     ? PaletteEntry{image.palette[j][0], image.palette[j][1], image.palette[j][2]}
                                     : PaletteEntry{0, 0, 0};
            std::memcpy(level0, scratch.room.indices, pixels);
        } else {
            const OwnPaletteRules rules{fence, water};
            // Yields both the palette and the indices of level 0; the lower levels are then mapped
            // to the same palette.
            if (!make_own_palette(scratch.room.rgba, width, height, rules, own, level0, scratch.quantize, slot.reason))
                return fail_slot(slot, ImageOutcome::Unreadable, slot.reason);
        }
        // For a fence the hole's entry is left out of the table, so an opaque pixel of a lower
        // level cannot turn into a hole.
        prepare_quantize_palette(own, fence ? HoleIndex : PaletteColors, false, colours.perceptual, own_palette);
        palette = &own_palette;
    } else {
        // plain suits fences as well because it ends before HoleIndex. An image allowed all
        // colours needs two tables, one with that entry and one without.
        palette = fence ? (all_colours ? &colours.but_hole : &colours.plain) : (all_colours ? &colours.every : &colours.plain);
        if (indices_kept(image, scratch.room, fence) && palette_matches(image, palette->colours))
            std::memcpy(level0, scratch.room.indices, pixels);
        else
            map_pixels(*palette, scratch.room.rgba, width, height, fence, colours.dither, level0, scratch.quantize);
    }
    // Glow needs the fixed palette's range of fullbrights. With own palettes, or with no
    // fullbrights, the glow map is not even decoded.
    const uint8_t* glow = colours.own || colours.first_bright >= HoleIndex ? nullptr : glow_map(reading, slot, width, height, scratch);
    if (glow != nullptr) add_glow(colours, scratch.room.rgba, glow, width, height, fence, level0);
    // Levels lie one after another without gaps, so the pointer moves on by each level's size,
    // whether the level came from a file or was computed.
    uint8_t* level = level0 + texture.level_sizes[0];
    for (int k = 1; k < MipLevels; ++k) {
        if (!level_from_companion(reading, slot, k, *palette, fence, level, scratch)) {
            // Made from the full-size image and not from the level above, so a file used for level
            // 1 has no effect on level 2. A level that has its own file also gets no glow.
            make_mip_level(scratch.room.rgba, width, height, k, fence, scratch.levels);
            map_pixels(*palette, scratch.levels, width >> k, height >> k, fence, colours.dither, level,
                       scratch.quantize);
            if (glow != nullptr) {
                // Shrunk by the same k to stay in step with the pixels. It is no fence here, as
                // add_glow does not look at the glow's alpha.
                make_mip_level(glow, width, height, k, false, scratch.glow_level);
                add_glow(colours, scratch.levels, scratch.glow_level, width >> k, height >> k, fence, level);
            }
        }
        level += texture.level_sizes[k];
    }
}

// Runs on a worker thread. The worker's number picks its scratch, so images being read at the same
// time do not share buffers.
void run_image_job(void* context, int32_t slot, int32_t worker)
{
    auto& reading = *static_cast<ImageReading*>(context);
    assert(worker >= 0);
    read_image_slot(reading, reading.slots[slot], *reading.scratch[worker]);
}

void end_image_reading(ImageReading* reading)
{
    // The threads must end before the delete, as they work in slots and scratch that the reading
    // owns. Images still in hand are not visited or warned of here.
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
    // With an input_name of "base", an image "wall" at the top becomes "base/wall"; a name that
    // already has a folder stays as it is.
    if (colours.quake2 && name.find('/') == std::string::npos) name = colours.input_name + "/" + name;
    copy_cut(texture.header.name, name.c_str(), wal::NameSize);
    // Reset for each image, or one without a surface file would keep the surface of the slot's
    // earlier image.
    texture.header.animation_name[0] = '\0';
    texture.header.flags = 0;
    texture.header.contents = 0;
    texture.header.value = 0;
    texture.game = colours.game;
    texture.palette = colours.palette;
    texture.entry = nullptr;
    texture.entry_size = 0;
    texture.surface_from_name = colours.quake2;
    texture.from_image = true;
    // The visitor then sees the SET/NAME path. The lookup below still works, because base was
    // taken from the input's name in queue_image.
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
    // Reached only when the surface file was read; on each return above, the flag keeps the value
    // set from quake2.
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
    // Started first because the pool's thread and slot counts size the arrays below. No job needs
    // those arrays yet, as slots are submitted only by queue_image.
    start_workers(reading->pool, colours.threads, run_image_job, reading);
    // With 8 threads, 18 slots are used, or fewer if the pool has fewer.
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
    // The ring moves on before the outcome is looked at, so the early returns cannot leave a
    // skipped image in hand. The slot is not refilled meanwhile, since queue_image runs on this
    // same thread.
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
        warning("Warning: image %s is %dx%d, more than 262144 pixels, skipped\n", shown, slot.width, slot.height);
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
        // Added here and not on the worker, so that the palettes' order follows the input and not
        // the threads. A negative result means that the list is full.
        texture.palette = add_source_palette(palettes, colours);
        if (texture.palette < 0) {
            warning("Warning: more than %d palettes, texture %s skipped\n", MaxSourcePalettes, shown);
            return;
        }
    }
    // The texture stays in the slot and a later image overwrites it, so the visitor must take what
    // it needs before it returns.
    visit(slot.entry, texture);
}

}  // namespace

void queue_image(ImageReading& reading, const InputEntry& item, SourcePalettes& palettes, const TextureVisitor& visit)
{
    // Handing on the oldest frees the very slot picked next: oldest goes up by one and queued down
    // by one, so their sum still leads to it.
    if (reading.queued == reading.slot_count) hand_on_oldest(reading, palettes, visit);
    // With 18 slots, oldest at 16 and 5 in hand, the next is 21 modulo 18, slot 3.
    const int32_t s = (reading.oldest + reading.queued) % reading.slot_count;
    ImageSlot& slot = reading.slots[s];
    copy_cut(slot.entry.name, item.name, MaxEntryPathLength);
    copy_cut(slot.entry.shown, item.shown, MaxEntryPathLength);
    slot.entry.container_length = 0;
    slot.entry.path_leaves = path_leaves_folder(item.stored);
    slot.base = image_base(item.name);
    // Read whole, up to the largest file an image the program takes can be, in pieces: the room
    // grows with what is there, not with what a directory claims.
    const int64_t length = item.length < 0 ? MaxImageFileSize : std::min(item.length, MaxImageFileSize);
    // A file of 600 KiB comes in pieces of 256, 256 and 88 KiB.
    constexpr int64_t Piece = int64_t{256} << 10;
    slot.bytes.clear();
    for (int64_t at = 0; at < length;) {
        const auto wanted = static_cast<std::size_t>(std::min(Piece, length - at));
        const std::size_t before = slot.bytes.size();
        slot.bytes.resize(before + wanted);
        const std::size_t got = read_entry_upto(item.source, at, slot.bytes.data() + before, wanted);
        // Cut back to what arrived, so that the size of bytes is what was really read. A short
        // piece is taken as the entry's end.
        slot.bytes.resize(before + got);
        at += static_cast<int64_t>(got);
        if (got < wanted) break;
    }
    // From here the worker owns the slot, so its entry, base and bytes must be complete.
    submit_slot(reading.pool, s);
    reading.queued += 1;
}

// Needed once after the walk, since queue_image hands on an image only when it needs the slot.
void finish_images(ImageReading& reading, SourcePalettes& palettes, const TextureVisitor& visit)
{
    while (reading.queued > 0) hand_on_oldest(reading, palettes, visit);
}

void report_passed_over(const ImagePlan& plan)
{
    if (plan.passed_over > 0)
        warning("Warning: %d images stand beside a texture of the same name, passed over\n", plan.passed_over);
}
