/*
 * Skyboxes are converted in two walks over the same archive, because the faces of a set may come
 * in any order and the buffers hold the pixels of one face at a time. The first walk, in
 * find_skyboxes, groups faces by lower-case name and decodes each as a trial; choose_faces then
 * settles which sets, forms and output paths count. write_skyboxes must follow with the same
 * Skyboxes table: it decodes the chosen faces again and writes them out.
 */
#include "skies/skybox.h"

#include "formats/pcx.h"
#include "formats/tga.h"
#include "ground/files.h"
#include "ground/output.h"
#include "ground/report.h"
#include "ground/system.h"
#include "ground/text.h"

#include <stb_image.h>

#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// The parts of one face path. They hold together only after parse_face has returned true, since a
// rejected path may leave some of them filled.
struct FaceEntry {
    char name[MaxEntryPathLength + 1];  // NAME in lower case
    std::size_t name_length;
    std::size_t shown_length;  // of "env/NAME" in the entry's path
    // Index into SkyboxFaces and into the per-face arrays of Skybox, 0 for "rt" to 5 for "dn".
    int face;
    FaceForm form;
};

// Is the entry a skybox face: env/NAME + face + .tga or .pcx, NAME a plain file name?
bool parse_face(const char* path, FaceEntry& entry)
{
    // The path is taken apart from both ends. "env/Dusk_rt.tga" has 15 characters: the extension
    // starts at 11, the face at 9, and the 5 characters from 4 become the name "dusk_", with
    // shown_length 9.
    constexpr const char* Folder = "env/";
    constexpr std::size_t FolderLength = 4;
    constexpr std::size_t TailLength = 6;  // "rt.tga"
    const std::size_t length = std::strlen(path);
    // Strictly longer than 10, so that NAME has at least one character and the steps back from the
    // end stay behind the folder.
    if (length <= FolderLength + TailLength || !starts_with_folded(path, length, Folder)) return false;
    const char* extension = path + length - 4;
    if (starts_with_folded(extension, 4, ".tga"))
        entry.form = FaceForm::Tga;
    else if (starts_with_folded(extension, 4, ".pcx"))
        entry.form = FaceForm::Pcx;
    else
        return false;
    const char* face = extension - 2;
    entry.face = -1;
    for (int f = 0; f < SkyboxFaceCount; ++f)
        if (starts_with_folded(face, 2, SkyboxFaces[f])) entry.face = f;
    if (entry.face < 0) return false;
    const char* name = path + FolderLength;
    entry.name_length = static_cast<std::size_t>(face - name);
    for (std::size_t i = 0; i < entry.name_length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Leaves printable ASCII without the space. Refusing both slashes keeps NAME a single path
        // component, as it becomes part of an output file's name.
        if (c < 0x21 || c > 0x7E || c == '/' || c == '\\') return false;
        entry.name[i] = fold_ascii(name[i]);
    }
    entry.name[entry.name_length] = '\0';
    if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) return false;
    entry.shown_length = FolderLength + entry.name_length;
    return true;
}

bool is_face(const char* path)
{
    FaceEntry entry;
    return parse_face(path, entry);
}

Skybox* find_set(Skyboxes& skyboxes, const FaceEntry& face)
{
    // Both names are already in lower case, so env/Dusk and ENV/DUSK land in one set.
    for (int32_t i = 0; i < skyboxes.count; ++i)
        if (std::strcmp(skyboxes.sets[i].name, face.name) == 0) return &skyboxes.sets[i];
    return nullptr;
}

// The set of a face, found or added in order of first appearance; null when no more fit.
Skybox* set_of(Skyboxes& skyboxes, const FaceEntry& face, const char* shown, bool& full)
{
    // The search comes before the limit, so a full table still takes further faces of the sets it
    // knows.
    if (Skybox* found = find_set(skyboxes, face)) return found;
    if (skyboxes.count == MaxSkyboxes) {
        full = true;
        return nullptr;
    }
    // Only name and shown are filled here. The entries and written fields of a new set are read
    // before anything is stored in them, so the caller must hand over a zeroed table.
    Skybox& set = skyboxes.sets[skyboxes.count++];
    std::memcpy(set.name, face.name, face.name_length + 1);
    // "env/NAME" from the shown path, which may have an archive's name in front.
    const std::size_t shown_length = std::strlen(shown);
    // Counts back from the end: for NAME "Dusk_" that is 4 + 5 + 6 = 15 characters. This needs a
    // shown path that ends with the entry's own path.
    const std::size_t start = shown_length - (std::strlen("env/") + face.name_length + 6);
    std::snprintf(set.shown, sizeof set.shown, "%.*s", static_cast<int>(face.shown_length), shown + start);
    return &set;
}

// Reads an entry's bytes whole into the buffer; false when they do not fit or cannot be read.
bool read_whole_entry(const InputEntry& entry, uint8_t* buffer, std::size_t& size)
{
    if (entry.source.file == nullptr) {
        size = entry.source.size;
        if (entry.length > static_cast<int64_t>(size)) return false;
        std::memcpy(buffer, entry.source.bytes, size);
        return true;
    }
    // Checked before reading, as the buffer holds 5 * 2048 * 2048 + 4096 = 20975616 bytes. A
    // longer entry makes its face count as unreadable.
    if (entry.length < 0 || static_cast<uint64_t>(entry.length) > FaceEntryCapacity) return false;
    size = static_cast<std::size_t>(entry.length);
    return read_entry(entry.source, 0, buffer, size);
}

bool read_face(const InputEntry& entry, FaceForm form, FaceBuffers& buffers, int32_t& width,
               int32_t& height)
{
    std::size_t size = 0;
    return read_whole_entry(entry, buffers.entry, size) &&
           decode_face(buffers.entry, size, form, buffers.rgb, width, height);
}

void output_path(const Settings& settings, const Skybox& set, int face, char (&path)[FacePathCapacity])
{
    std::snprintf(path, sizeof path, "%s/gfx/env/%s%s.tga", settings.skies_path, set.name, SkyboxFaces[face]);
}

// Decides which sets are written: complete, each face in its preferred form, and readable.
void choose_faces(const Settings& settings, Skyboxes& skyboxes)
{
    skyboxes.usable = 0;
    for (int32_t i = 0; i < skyboxes.count; ++i) {
        Skybox& set = skyboxes.sets[i];
        set.usable = false;
        int missing = -1;
        // Stops at the first missing face, which leaves chosen unset for the later ones; chosen
        // may therefore be relied on only in a usable set.
        for (int f = 0; f < SkyboxFaceCount && missing < 0; ++f) {
            // The choice looks at presence alone: a TGA that cannot be read still wins over a
            // readable PCX of the same face, and the set is then skipped.
            set.chosen[f] = set.entries[f][0][0] != '\0' ? FaceForm::Tga : FaceForm::Pcx;
            if (set.entries[f][static_cast<int>(set.chosen[f])][0] == '\0') missing = f;
        }
        if (missing >= 0) {
            warning("Warning: skybox %s lacks face %s, skipped\n", set.shown, SkyboxFaces[missing]);
            continue;
        }
        int unreadable = -1;
        for (int f = 0; f < SkyboxFaceCount && unreadable < 0; ++f)
            if (!set.readable[f][static_cast<int>(set.chosen[f])]) unreadable = f;
        if (unreadable >= 0) {
            warning("Warning: cannot read skybox face %s, skipped\n",
                    set.entries[unreadable][static_cast<int>(set.chosen[unreadable])]);
            continue;
        }
        // Paths are built only for sets that passed both checks, so outputs has no meaning in the
        // others.
        for (int f = 0; f < SkyboxFaceCount; ++f) output_path(settings, set, f, set.outputs[f]);
        // The faces' paths below the folder, each of the same form.
        if (path_leaves_folder(set.outputs[0] + std::strlen(settings.skies_path) + 1)) {
            warning("Warning: path %s leaves the output folder, skipped\n", set.entries[0][static_cast<int>(set.chosen[0])]);
            continue;
        }
        set.usable = true;
        skyboxes.usable += 1;
    }
}

}  // namespace

bool decode_face(const uint8_t* bytes, std::size_t size, FaceForm form, uint8_t* rgb,
                 int32_t& width, int32_t& height)
{
    if (form == FaceForm::Pcx) {
        pcx::Image image{};
        if (!pcx::decode_image(bytes, size, MaxFaceSide, rgb, FaceRgbCapacity, image)) return false;
        width = image.width;
        height = image.height;
        return true;
    }
    // The header is examined first because stb_image detects the format itself and would also
    // accept other kinds of image. Its length parameter is an int, hence the limit on size.
    tga::Header header;
    if (!tga::decode_header(bytes, size, header) || !tga::is_true_colour(header, MaxFaceSide) ||
        size > static_cast<std::size_t>(INT32_MAX))
        return false;
    int w = 0;
    int h = 0;
    int channels = 0;
    // Asking for 3 channels drops the alpha of a 32-bit file, so the result is always red, green,
    // blue.
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 3);
    if (pixels == nullptr) return false;
    // Equal sides tie the decoded image to the header that was checked, which keeps the copy
    // within FaceRgbCapacity.
    const bool fits = w == header.width && h == header.height;
    if (fits) std::memcpy(rgb, pixels, std::size_t{3} * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    stbi_image_free(pixels);
    width = w;
    height = h;
    return fits;
}

FileWrite write_tga_file(const char* path, const uint8_t* rgb, int32_t width, int32_t height)
{
    OutputFile output;
    std::FILE* file = create_output(output, path);
    if (file == nullptr) return FileWrite::NotCreated;
    uint8_t header[tga::HeaderSize];
    tga::encode_header(width, height, header);
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // Holds one row of the widest face, so width must not exceed MaxFaceSide.
    uint8_t row[3 * MaxFaceSide];
    // Rows go out from the last to the first, the bottom-up order that is TGA's default, while rgb
    // starts at the top.
    for (int32_t y = height - 1; y >= 0 && written; --y) {
        const uint8_t* from = rgb + std::size_t{3} * static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            // TGA stores blue, green, red: a pure red pixel 255, 0, 0 is written as 0, 0, 255.
            row[3 * x] = from[3 * x + 2];
            row[3 * x + 1] = from[3 * x + 1];
            row[3 * x + 2] = from[3 * x];
        }
        const auto bytes = static_cast<std::size_t>(3 * width);
        written = std::fwrite(row, 1, bytes, file) == bytes;
    }
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, since buffered bytes may fail only when flushed here.
    written = std::fclose(file) == 0 && written;
    if (!written) discard_output(output);
    return written && complete_output(output) ? FileWrite::Written : FileWrite::NotWritten;
}

void find_skyboxes(const Settings& settings, InputMemory& memory, FaceBuffers& buffers,
                   RunFiles& files, Skyboxes& skyboxes)
{
    skyboxes.count = 0;
    bool full = false;
    Input input = open_input(settings.archive_path);
    const InputVisitor visitor{
        [] {}, is_face,
        [&](const InputEntry& entry) {
            FaceEntry face;
            if (!parse_face(entry.name, face)) return;
            Skybox* set = set_of(skyboxes, face, entry.shown, full);
            const int form = static_cast<int>(face.form);
            // Duplicates are judged per face and form, so a TGA and a PCX of one face are both
            // recorded for choose_faces. The set is null when the table is full.
            if (set == nullptr || set->entries[face.face][form][0] != '\0') return;  // the first wins
            copy_cut(set->entries[face.face][form], entry.shown, MaxEntryPathLength);
            int32_t width = 0;
            int32_t height = 0;
            // Only the success is kept; the pixels are overwritten by the next face.
            set->readable[face.face][form] = read_face(entry, face.form, buffers, width, height);
        },
        {}};
    walk_input(input, {buffers.entry, FaceEntryCapacity}, memory, visitor, files);
    if (full)
        warning("Warning: more than %d skyboxes in %s, the rest skipped\n", MaxSkyboxes,
                settings.archive_path);
    // Has to wait for the end of the walk, when every set has all the faces it will get.
    choose_faces(settings, skyboxes);
    for (int32_t i = 0; i < skyboxes.count; ++i)
        if (skyboxes.sets[i].usable)
            for (const char* path : skyboxes.sets[i].outputs) claim_output(files, path);
}

void write_skyboxes(const Settings& settings, InputMemory& memory, FaceBuffers& buffers,
                    RunFiles& files, Skyboxes& skyboxes)
{
    if (skyboxes.usable > 0) {
        char folder[FacePathCapacity];
        // The result of create_folders is ignored: if the folder is not there, creating the first
        // file fails and ends the run with that file's path.
        std::snprintf(folder, sizeof folder, "%s/gfx/env", settings.skies_path);
        (void)create_folders(folder);
        Input input = open_input(settings.archive_path);
        const InputVisitor visitor{
            [] {}, is_face,
            [&](const InputEntry& entry) {
                FaceEntry face;
                if (!parse_face(entry.name, face)) return;
                // find_set adds nothing, so faces of sets beyond the limit are passed over here.
                Skybox* set = find_set(skyboxes, face);
                // Testing written makes the first of several equal entries win again, matching the
                // one recorded by the first walk.
                if (set == nullptr || !set->usable || set->chosen[face.face] != face.form ||
                    set->written[face.face])
                    return;
                int32_t width = 0;
                int32_t height = 0;
                // This face was decoded on the first walk, so a failure now is fatal instead of a
                // skipped set.
                if (!read_face(entry, face.form, buffers, width, height))
                    fatal("Error: cannot read from %s\n", entry.shown);
                const char* path = set->outputs[face.face];
                const FileWrite written = write_tga_file(path, buffers.rgb, width, height);
                if (written == FileWrite::NotCreated) fatal("Error: cannot create %s\n", path);
                if (written == FileWrite::NotWritten) fatal("Error: cannot write to %s\n", path);
                set->written[face.face] = true;
            },
            {}};
        walk_input(input, {buffers.entry, FaceEntryCapacity}, memory, visitor, files);
    }
    // Counted from the written flags, not copied from usable: a set counts only when all six faces
    // went out. With no usable set the line still prints 0.
    skyboxes.written = 0;
    for (int32_t i = 0; i < skyboxes.count; ++i) {
        const Skybox& set = skyboxes.sets[i];
        bool all = set.usable;
        for (bool written : set.written) all = all && written;
        if (all) skyboxes.written += 1;
    }
    std::printf("skyboxes written to %s: %d\n", settings.skies_path, skyboxes.written);
}
