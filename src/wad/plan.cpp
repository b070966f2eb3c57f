/*
 * Cuts the run of lumps into consecutive groups near a target size, one group per output file.
 * Files close by turns just after passing the target and just before they would pass it, so that
 * overshoot and undershoot tend to cancel out. A group's offsets and name are set when it closes.
 */
#include "wad/plan.h"

#include "ground/text.h"

#include <algorithm>
#include <cstring>

void letter_name(const char* output_path, int index, char (&name)[MaxPathLength + 2])
{
    std::size_t length = std::strlen(output_path);
    if (length > MaxPathLength) length = MaxPathLength;
    const std::size_t stem = extension_start(output_path, length);
    std::memcpy(name, output_path, stem);
    name[stem] = static_cast<char>('a' + index);
    std::memcpy(name + stem + 1, output_path + stem, length - stem);
    // The result is one character longer than the path: quake2.wad with index 1 gets 'b' at 6,
    // ".wad" from 7 and the terminator at 11.
    name[length + 1] = '\0';
}

int plan_output_files(const OutputLayout& layout, const Settings& settings,
                      WadFilePlan (&plans)[MaxOutputFiles])
{
    // The settings keep the count within 1 to 26; the plan table never takes more.
    const int32_t requested = std::clamp(settings.output_file_count, 1, MaxOutputFiles);
    const int64_t target = int64_t{layout.total_size} / requested;

    int64_t running = 0;
    int32_t textures = 0;
    int w = 0;
    int64_t base = 0;
    bool alternate = false;
    plans[0].first_index = 0;

    // Reads the running values by reference, so it has to be called before they are reset for the
    // next file.
    auto finish = [&](int index) {
        WadFilePlan& plan = plans[index];
        plan.texture_count = textures;
        plan.directory_offset = static_cast<int32_t>(running + file_overhead(layout.format));
        plan.base_offset = static_cast<int32_t>(base);
        plan.lump_count = textures + (layout.format == wad::Format::Wad2 ? 1 : 0);
        letter_name(settings.output_path, index, plan.name);
    };

    for (int32_t t = 0; t < layout.count; ++t) {
        textures += 1;
        running += layout.lump_sizes[t];

        // The last file never closes early: it takes every texture that is left.
        bool closes = false;
        if (w < requested - 1) {
            // Six lumps of 40 in 3 files have a target of 80: the first file closes at 120, the
            // second at 80 because one more would pass it, and the third takes the last lump. The
            // index test keeps the look-ahead inside the layout.
            if (alternate && t != layout.count - 1)
                closes = running + layout.lump_sizes[t + 1] > target;
            else
                closes = running > target;
        }
        if (closes) {
            finish(w);
            plans[w + 1].first_index = t + 1;
            base += running;
            running = 0;
            textures = 0;
            w += 1;
            alternate = !alternate;
        }
    }

    finish(w);
    // A single requested file takes the plain path; when more were requested, the letter stays
    // even if one file results.
    if (requested == 1) {
        std::size_t length = std::strlen(settings.output_path);
        std::memcpy(plans[w].name, settings.output_path, length + 1);
    }
    return w + 1;
}
