#include "extract/image_plan.h"

#include "extract/wal_reader.h"
#include "formats/image_kind.h"
#include "ground/memory.h"
#include "ground/report.h"
#include "ground/text.h"

#include <cstring>
#include <utility>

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

// The entry name without its extension, folded.
std::string folded_stem(const char* name, std::size_t extension_length)
{
    return folded_text(name, std::strlen(name) - extension_length);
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

}  // namespace

std::string image_base(const char* name)
{
    const int extension = image_extension(name);
    return extension == NoExtension ? std::string() : folded_stem(name, std::strlen(ImageExtensions[extension]));
}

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
    // The images that may be textures, each with its folded stem and extension; the best of each
    // path, and which are passed over.
    struct Candidate {
        const std::string* name;
        std::string stem;
        int extension;
    };
    std::vector<Candidate> candidates;
    std::unordered_map<std::string, int> best;
    for (const std::string& name : images) {
        if (!texture_place(name.c_str(), textures_folder)) continue;
        const int extension = image_extension(name.c_str());
        Candidate c{&name, folded_stem(name.c_str(), std::strlen(ImageExtensions[extension])), extension};
        const auto found = best.find(c.stem);
        if (found == best.end() || extension < found->second) best[c.stem] = extension;
        candidates.push_back(std::move(c));
    }
    for (const Candidate& c : candidates) {
        const bool taken = wals.count(c.stem) == 0 && best[c.stem] == c.extension;
        plan.roles[*c.name] = taken ? ImageRole::Texture : ImageRole::PassedOver;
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
