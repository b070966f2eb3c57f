// Skyboxes ("-skies FOLDER"): every complete set of six faces in the input, entries env/NAME +
// rt, bk, lf, ft, up, dn as .tga or .pcx (compared in any case; .tga preferred), is written as
// FOLDER/gfx/env/NAME + face + .tga in lower case, the uncompressed 24-bit TGA files from which
// current Quake 1 engines (worldspawn "sky") and Half-Life ("skyname") draw a skybox.
#pragma once

#include "ground/files.h"
#include "ground/settings.h"
#include "input/input.h"

#include <cstddef>
#include <cstdint>

inline constexpr int SkyboxFaceCount = 6;
inline constexpr const char* SkyboxFaces[SkyboxFaceCount] = {"rt", "bk", "lf", "ft", "up", "dn"};
inline constexpr int32_t MaxSkyboxes = 256;
// A face is at most 2048 pixels a side; its entry at most what such a face takes, run-length
// coding that grows it included.
inline constexpr int32_t MaxFaceSide = 2048;
inline constexpr std::size_t FaceRgbCapacity = std::size_t{3} * MaxFaceSide * MaxFaceSide;
inline constexpr std::size_t FaceEntryCapacity = std::size_t{5} * MaxFaceSide * MaxFaceSide + 4096;
// FOLDER/gfx/env/NAMErt.tga
inline constexpr std::size_t FacePathCapacity = 2 * (MaxPathLength + 1) + 32;

enum class FaceForm : uint8_t { Tga, Pcx };
inline constexpr int FaceForms = 2;

struct Skybox {
    char shown[MaxEntryPathLength + 1];  // "env/NAME" as the input first names it
    char name[MaxEntryPathLength + 1];   // NAME in lower case
    // Each face's entry in each form as messages name it ("" when there is none), and whether
    // it could be read.
    char entries[SkyboxFaceCount][FaceForms][MaxEntryPathLength + 1];
    bool readable[SkyboxFaceCount][FaceForms];
    bool usable;  // all six faces there and readable: the set is written
    FaceForm chosen[SkyboxFaceCount];
    char outputs[SkyboxFaceCount][FacePathCapacity];
    bool written[SkyboxFaceCount];
};

struct Skyboxes {
    int32_t count;
    Skybox sets[MaxSkyboxes];
    int32_t usable;
    int32_t written;
};

// Room for one face: its entry's bytes and its pixels (red, green, blue, rows from the top).
struct FaceBuffers {
    uint8_t entry[FaceEntryCapacity];
    uint8_t rgb[FaceRgbCapacity];
};

// Finds the skyboxes of the input and reads each face once: warns of a set that lacks a face
// ("Warning: skybox env/NAME lacks face dn, skipped") or whose face cannot be read ("Warning:
// cannot read skybox face PATH, skipped"), and claims the files of the sets that can be
// written as outputs of the run.
void find_skyboxes(const Settings& settings, InputMemory& memory, FaceBuffers& buffers,
                   RunFiles& files, Skyboxes& skyboxes);

// Writes the faces of every set found usable, creating folders as needed, and prints
// "skyboxes written to FOLDER: N". A file that cannot be made or written is fatal, and is
// removed.
void write_skyboxes(const Settings& settings, InputMemory& memory, FaceBuffers& buffers,
                    RunFiles& files, Skyboxes& skyboxes);

// A face's pixels from its entry's bytes; false when it is no TGA of type 2 or 10 of 24 or 32
// bits, or no 8-bit PCX, of sides up to MaxFaceSide.
bool decode_face(const uint8_t* bytes, std::size_t size, FaceForm form, uint8_t* rgb,
                 int32_t& width, int32_t& height);

enum class FileWrite { Written, NotCreated, NotWritten };

// Writes width x height pixels as an uncompressed 24-bit TGA file; a file that cannot be
// written in full is removed.
FileWrite write_tga_file(const char* path, const uint8_t* rgb, int32_t width, int32_t height);
