/*
 * Fills in the settings of a run without arguments, passing each path through store_path so that
 * it fits its field.
 */
#include "ground/settings.h"

#include "ground/workers.h"

#include <cstring>

void store_path(char (&field)[MaxPathLength + 1], const char* path)
{
    std::size_t length = std::strlen(path);
    // A path of 300 bytes keeps its first 255, and the terminator takes index 255, the last of the
    // field.
    if (length > MaxPathLength) length = MaxPathLength;
    std::memcpy(field, path, length);
    field[length] = '\0';
}

Settings default_settings()
{
    // The braces zero every member, so switches not set below start as false.
    Settings settings{};
    store_path(settings.archive_path, DefaultArchivePath);
    store_path(settings.palette_path, DefaultPalettePath);
    store_path(settings.output_path, DefaultOutputPath);
    store_path(settings.preview_path, DefaultPreviewPath);
    store_path(settings.skies_path, DefaultSkiesPath);
    store_path(settings.quake2_path, DefaultQuake2Path);
    store_path(settings.images_path, DefaultImagesPath);
    settings.fullbright_count = DefaultFullbrightCount;
    settings.output_file_count = DefaultOutputFileCount;
    settings.gray_preference = true;
    settings.threads = available_processors();
    return settings;
}
