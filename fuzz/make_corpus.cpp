// Writes the fuzzers' seed corpora: small valid archives made with the tests' archive writer, each
// behind an options byte, for the whole run; and with a second folder, the readers' seeds, each
// reader's in a folder of its name there.
#include "support/archive_writer.h"
#include "support/image_writer.h"
#include "support/pak_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

namespace {

// Puts the two option bytes in front of the input, options first, so every seed in this folder is
// two bytes longer than its archive. The last parameter need not be a PAK: below it also takes
// palette text, a single image, a WAD or a map.
void seed(const std::filesystem::path& dir, const std::string& name, uint8_t options,
          uint8_t more_options, const Bytes& pak)
{
    Bytes input = {options, more_options};
    input.insert(input.end(), pak.begin(), pak.end());
    write_file_or_exit((dir / name).string(), input);
}

PakMember wal(const std::string& path, const std::string& name, int32_t width, int32_t height,
              uint8_t pixels)
{
    return wal_member(path, name, width, height, pixels);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = output_directory(argc, argv, 2, "DIRECTORY [READERS-DIRECTORY]");
    // Filled as the seeds are built and written only at the end, if a second folder was given. The
    // part before the slash must be a name the reader targets know, and these bytes carry no
    // option bytes, since a reader takes its input from the first byte.
    std::vector<std::pair<std::string, Bytes>> readers;  // (reader/seed, bytes)
    // The first options byte: value % 8 of 6 or 7 re-colours, 3 or 7 keeps directory names, 4
    // writes WAD3 files, 5 writes the skyboxes, and 1 + value / 8 % 26 is the split count. The second: value % 4 of 1
    // makes Quake 1 names;
    // value / 4 % 4 is the form of the input: 0 the file, 1 unpacked into a folder, 2 a game
    // folder, 3 a palette file; value / 16 % 4 of 1 dithers (by CIEDE2000 when value / 64 is
    // odd), and value / 128 of 1 writes the preview page.
    seed(dir, "empty", 0, 0, make_pak({}));
    seed(dir, "one", 6, 0, make_pak({wal("textures/e1u1/floor.wal", "e1u1/floor", 8, 8, 1)}));
    // 7 + 8 * 2 is 23: 23 % 8 is 7, which re-colours and keeps directory names, and 1 + 23 / 8
    // makes a split count of 3. Two members differ only in the case of their extension, one has no
    // name in its header, and 12 x 6 and 1 x 1 are sizes that are not multiples of 16.
    seed(dir, "mixed", 7 + 8 * 2, 0,
         make_pak({wal("textures/e1u1/floor.wal", "e1u1/floor", 16, 8, 1),
                   {"readme.txt", Bytes(20, 'r')},
                   wal("textures/e2u1/floor.wal", "e2u1/floor", 16, 8, 2),
                   wal("textures/e2u1/floor.WAL", "e2u1/floor", 16, 8, 1),
                   wal("textures/odd.wal", "", 12, 6, 3),
                   wal("textures/tiny.wal", "tiny", 1, 1, 4)}));
    // 6 + 8 * 4 is 38, so the split count is 1 + 4 = 5, one more than the four textures there are
    // to share out.
    seed(dir, "split", 6 + 8 * 4, 0,
         make_pak({wal("a.wal", "a", 32, 32, 1), wal("b.wal", "b", 32, 32, 2),
                   wal("c.wal", "c", 8, 8, 3), wal("d.wal", "d", 64, 16, 4)}));
    // The same textures as a folder, and as ZIP, tar and 7z archives.
    const std::vector<PakMember> members = {
        wal("textures/e1u1/floor.wal", "e1u1/floor", 16, 8, 1), {"readme.txt", Bytes(20, 'r')},
        wal("textures/e2u1/floor.wal", "", 16, 16, 2), wal("pics/x.wal", "x", 8, 8, 3)};
    seed(dir, "folder", 7, 4, make_pak(members));
    // The second byte is 9: 9 % 4 is 1 for Quake 1 names and 9 / 4 % 4 is 2 for a game folder. The
    // first is 14, which re-colours with a split count of 2.
    seed(dir, "game-folder", 6 + 8, 8 + 1, make_pak(members));
    const Bytes rgb = make_palette_file();
    std::string jasc = "JASC-PAL\r\n0100\r\n256\r\n";
    std::string gimp = "GIMP Palette\nName: x\nColumns: 16\n#\n";
    // Both texts take their numbers from the same line, so they describe the same 256 colours and
    // differ only in header, line ending and the name after each GIMP colour. The highest index
    // read is 3 * 255 + 2 = 767, so the palette must hold 768 bytes.
    for (int i = 0; i < 256; ++i) {
        const std::string line = std::to_string(rgb[3 * i]) + " " + std::to_string(rgb[3 * i + 1]) + " " +
                                 std::to_string(rgb[3 * i + 2]);
        jasc += line + "\r\n";
        gimp += line + "\tcolour\n";
    }
    // 12 / 4 % 4 is 3, the palette file form, and 12 % 4 is 0, so no other choice is switched on.
    seed(dir, "palette-jasc", 0, 12, Bytes(jasc.begin(), jasc.end()));
    seed(dir, "palette-gimp", 0, 12, Bytes(gimp.begin(), gimp.end()));
    seed(dir, "palette-lmp", 0, 12, rgb);
    readers.push_back({"palette/jasc", Bytes(jasc.begin(), jasc.end())});
    readers.push_back({"palette/gimp", Bytes(gimp.begin(), gimp.end())});
    readers.push_back({"palette/lmp", rgb});

    // Skyboxes: one set of PCX faces, one of run-length coded TGA faces.
    std::vector<PakMember> faces;
    const char* sides[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    for (int f = 0; f < 6; ++f) {
        // A PCX header is 128 bytes; what is not set below stays zero. Byte 2 says run-length
        // coded, byte 3 is the bits per pixel, byte 65 the planes and byte 66 the bytes in a row.
        Bytes pcx(128, 0);
        pcx[0] = 0x0A;
        pcx[2] = 1;
        pcx[3] = 8;
        // PCX stores the last column and row, not the size: 3 - 0 + 1 is 4 wide, and 1 - 0 + 1 is
        // 2 high.
        pcx[8] = 3;   // 4 x 2
        pcx[10] = 1;
        pcx[65] = 1;
        pcx[66] = 4;
        // The largest value is 7 + 5 = 12. A byte below 0xC0 stands for itself in PCX run-length
        // coding, so these eight bytes are exactly the 4 x 2 pixels; a higher one would be taken
        // as a run count.
        for (int i = 0; i < 8; ++i) pcx.push_back(static_cast<uint8_t>(i + f));
        // The marker has to come directly before the 768 palette bytes, which end the file: a
        // reader finds the palette by counting back 769 bytes.
        pcx.push_back(0x0C);
        pcx.insert(pcx.end(), rgb.begin(), rgb.end());
        faces.push_back({std::string("env/a_") + sides[f] + ".pcx", pcx});
        Bytes tga(18, 0);
        // Type 10 is run-length coded true colour. The image is 3 x 2 at 24 bits, and 0x20 puts
        // the first row at the top.
        tga[2] = 10;
        tga[12] = 3;
        tga[14] = 2;
        tga[16] = 24;
        tga[17] = 0x20;
        // The high bit of 0x82 marks a run and its low bits hold the length less one, so 2 means 3
        // pixels. Each packet is one colour, stored blue, green, red, and fills one row of three.
        tga.insert(tga.end(), {0x82, 1, 2, 3, 0x82, 4, 5, 6});
        faces.push_back({std::string("env/b_") + sides[f] + ".tga", tga});
        // One face of each kind is enough for the readers: the TGA faces are all the same bytes,
        // and the PCX faces differ only in their pixel values.
        if (f == 0) {
            readers.push_back({"pcx/face", pcx});
            readers.push_back({"tga/rle", tga});
        }
    }
    Bytes face_rgb;
    for (int i = 0; i < 5 * 3; ++i) face_rgb.insert(face_rgb.end(), {static_cast<uint8_t>(i), 7, 200});
    readers.push_back({"tga/plain", make_tga(5, 3, face_rgb, false, 24, false)});
    readers.push_back({"tga/alpha-top-down", make_tga(5, 3, face_rgb, true, 32, true)});
    readers.push_back({"pcx/image", make_pcx_image(5, 3, Bytes(15, 9), rgb)});
    seed(dir, "skyboxes", 5, 0, make_pak(faces));

    // WAD2, WAD3 and maps: as the input itself, and inside a game folder beside a WAL.
    const Bytes quake1 = make_palette_file();
    // Reversing the bytes turns round the channels as well as the colours: the last colour's blue
    // becomes the first one's red. This serves as the palette that textures carry themselves,
    // distinct from the shared one.
    Bytes own = quake1;
    std::reverse(own.begin(), own.end());
    // The last entry has the same type as the texture before it but holds only 4096 ones, with no
    // texture header. Taken for one, its width would read as 0x01010101, so the type alone is not
    // enough to go by.
    const Bytes wad2 = make_wad("WAD2", {{"palette", 0x40, quake1},
                                         {"*lava1", 0x44, make_mip("*lava1", 16, 16, patterned_levels(16, 16, 1))},
                                         {"conchars", 0x44, Bytes(64 * 64, 1)}});
    const Bytes wad3 = make_wad("WAD3", {{"{grate", 0x43, make_mip("{grate", 16, 16, patterned_levels(16, 16, 2), &own)},
                                         {"!water", 0x43, make_mip("!water", 32, 16, patterned_levels(32, 16, 3), &own)}});
    // 29 is the map version of Quake 1 and 30 that of Half-Life, whose textures carry a palette.
    // The second texture in each list is empty, so the maps also cover an entry without data.
    const Bytes map1 = make_map(29, {make_mip("floor", 16, 16, patterned_levels(16, 16, 4)), {}});
    const Bytes map2 = make_map(30, {make_mip("wall", 16, 16, patterned_levels(16, 16, 5), &own), {}});
    readers.push_back({"wad/wad2", wad2});
    readers.push_back({"wad/wad3", wad3});
    readers.push_back({"bsp/quake1", map1});
    readers.push_back({"bsp/halflife", map2});
    readers.push_back({"wal/plain", make_wal("e1u1/floor", 16, 8, patterned_levels(16, 8, 1))});
    readers.push_back({"wal/tiny", make_wal("tiny", 1, 1, patterned_levels(1, 1, 1))});
    readers.push_back({"pak/mixed", make_pak(members)});
    readers.push_back({"pak/empty", make_pak({})});
    // Images of every kind, and one damaged.
    Bytes image_rgb;
    Bytes image_indices;
    // The factors keep every value within a byte: i * 4 ends at 252 and i * 3 at 189. The indices
    // therefore also stay inside a palette of 256 colours.
    for (int i = 0; i < 8 * 8; ++i) {
        image_rgb.insert(image_rgb.end(), {static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i), 40});
        image_indices.push_back(static_cast<uint8_t>(i * 3));
    }
    Bytes image_rgba;
    // Here i counts bytes, not pixels, so alpha goes 0, 3, 6 up to 189: the first pixel is fully
    // transparent and none is fully opaque.
    for (std::size_t i = 0; i < image_rgb.size(); i += 3) image_rgba.insert(image_rgba.end(), {image_rgb[i], image_rgb[i + 1], image_rgb[i + 2], static_cast<uint8_t>(i)});
    Bytes image_grey(8 * 8, 100);
    // The third argument is PNG's colour type and the fourth its bit depth: 2 is true colour, 6
    // adds alpha, 3 is indexed and 0 is grey. At 16 bits a grey sample takes two bytes, hence the
    // doubled buffer there.
    readers.push_back({"image/png-rgb", make_png(8, 8, 2, 8, image_rgb)});
    readers.push_back({"image/png-rgba-interlaced", make_png(8, 8, 6, 8, image_rgba, true)});
    readers.push_back({"image/png-palette", make_png(8, 8, 3, 8, image_indices, false, make_palette_file(), {0, 0, 128})});
    readers.push_back({"image/png-grey-16", make_png(8, 8, 0, 16, Bytes(2 * 8 * 8, 7))});
    readers.push_back({"image/jpeg", make_jpeg(8, 8, image_rgb, false, false)});
    readers.push_back({"image/jpeg-grey-progressive", make_jpeg(8, 8, image_grey, true, true)});
    readers.push_back({"image/tga-mapped-rle", make_tga_image(9, 8, 8, 8, image_indices, false, true, make_palette_file())});
    readers.push_back({"image/tga-grey", make_tga_image(3, 8, 8, 8, image_grey, true)});
    readers.push_back({"image/bmp-8", make_bmp(8, 8, 8, image_indices, make_palette_file())});
    readers.push_back({"image/bmp-32", make_bmp(8, 8, 32, image_rgba)});
    readers.push_back({"image/gif", make_gif(8, 8, image_indices, make_palette_file(), 5)});
    readers.push_back({"image/pcx-8", make_pcx_image(8, 8, image_indices, make_palette_file())});
    readers.push_back({"image/pcx-24", make_pcx_true_colour(8, 8, image_rgb)});
    Bytes image_cut = make_png(8, 8, 2, 8, image_rgb);
    // Half the length loses at least the closing chunk, so the file begins as a PNG and stops
    // short.
    image_cut.resize(image_cut.size() / 2);
    readers.push_back({"image/png-cut", image_cut});
    // Images as textures: a folder of every kind with a surface file and a level's image, the
    // same for Quake II and for Half-Life, one image as the input, images in a ZIP.
    const std::string surface_file = "{\"flags\": [\"light\", 8], \"contents\": 32, \"value\": 9, \"animation\": \"a/b\"}";
    // Some members belong together by name: star_lava_fbr has its image, a 4 x 4 image for level
    // 1, half of 8 x 8, and a surface file. Others compete for one: grey is both a JPEG and a BMP,
    // and x both a PCX and a WAL. The cut PNG lies among good images, and hud.png lies outside
    // textures.
    const std::vector<PakMember> images = {
        {"textures/a/star_lava_fbr.png", make_png(8, 8, 2, 8, image_rgb)},
        {"textures/a/star_lava_fbr.mip1.png", make_png(4, 4, 3, 8, Bytes(16, 3), false, make_palette_file())},
        {"textures/a/star_lava_fbr.wal_json", Bytes(surface_file.begin(), surface_file.end())},
        {"textures/a/{fence.png", make_png(8, 8, 6, 8, image_rgba)},
        {"textures/a/!water.tga", make_tga_image(10, 8, 8, 24, image_rgb, false)},
        {"textures/a/grey.jpg", make_jpeg(8, 8, image_grey, true, false)},
        {"textures/a/grey.bmp", make_bmp(8, 8, 8, image_indices, make_palette_file())},
        {"textures/b/plus_0x.gif", make_gif(8, 8, image_indices, make_palette_file(), 5)},
        {"textures/b/x.pcx", make_pcx_image(8, 8, image_indices, make_palette_file())},
        wal("textures/b/x.wal", "b/x", 8, 8, 7),
        {"textures/b/cut.png", image_cut},
        {"pics/hud.png", make_png(8, 8, 2, 8, image_rgb)}};
    readers.push_back({"surface/names", Bytes(surface_file.begin(), surface_file.end())});
    // None of these keys is in the surface file above. With the fraction, the exponent, the nested
    // arrays and the null, the parser has to get past values of shapes that file lacks.
    const std::string nested = "{\"width\": 64, \"color\": [1, 2.5, 3e1], \"x\": {\"y\": [true, null]}}";
    readers.push_back({"surface/nested", Bytes(nested.begin(), nested.end())});
    seed(dir, "images-folder", 0, 4, make_pak(images));
    // 4 + 128 is 132: 132 / 4 % 4 is 1 for a folder and 132 / 128 is 1 for the preview page, while
    // 132 / 16 % 4 is 0, so nothing is dithered.
    seed(dir, "images-halflife", 4, 4 + 128, make_pak(images));
    seed(dir, "images-quake2", 2, 4 + 32, make_pak(images));
    // 20 / 4 % 4 is 1 for a folder and 20 / 16 % 4 is 1, which dithers; 20 / 64 is 0, so not by
    // CIEDE2000.
    seed(dir, "images-dither", 6, 4 + 16, make_pak(images));
    seed(dir, "image-file", 0, 0, make_png(8, 8, 6, 8, image_rgba));
    seed(dir, "images-zip", 0, 0, make_archive(images, ArchiveFormat::DeflatedZip));
    seed(dir, "wad2", 0, 0, wad2);
    seed(dir, "wad3", 4, 1, wad3);
    seed(dir, "quake1-map", 6, 1, map1);
    seed(dir, "halflife-map", 4, 128, map2);
    seed(dir, "quake2-from-a-wad", 0, 32 + 128, wad3);
    seed(dir, "quake2-from-a-pak", 2, 32, make_pak(members));
    // 136 / 4 % 4 is 2, so these are laid out as a game folder, with the preview page from the
    // 128. It mixes both WAD kinds, both map versions, a palette and a WAL in one run.
    seed(dir, "texture-files-in-a-game-folder", 0, 8 + 128,
         make_pak({{"gfx/palette.lmp", quake1}, {"maps/e1m1.bsp", map1}, {"halflife.wad", wad3},
                   {"q1.wad", wad2}, {"maps/hl.bsp", map2}, wal("textures/e1u1/floor.wal", "e1u1/floor", 16, 16, 6)}));
    seed(dir, "stored-zip", 6, 0, make_archive(members, ArchiveFormat::StoredZip));
    seed(dir, "deflated-zip", 0, 1, make_archive(members, ArchiveFormat::DeflatedZip));
    seed(dir, "tar-gz", 3, 0, make_archive(members, ArchiveFormat::TarGz));
    seed(dir, "7z", 8, 0, make_archive(members, ArchiveFormat::SevenZip));
    seed(dir, "dither", 6 + 8, 16, make_pak(members));
    // 81 sets three choices: 81 % 4 is 1 for Quake 1 names, 81 / 16 % 4 is 1 for dithering, and 81
    // / 64 is 1, which is odd, for CIEDE2000. The first byte, 8, gives a split count of 2 and
    // nothing else.
    seed(dir, "dither-perceptual", 8, 16 + 64 + 1, make_pak(members));
    // The angle brackets, in a path and in a texture's own name, mean markup in HTML, so they test
    // how the page writes out names it was given.
    seed(dir, "preview", 6, 128 + 1,
         make_pak({wal("textures/<b>x.wal", "<script>", 16, 16, 1), wal("textures/y.wal", "", 32, 16, 2)}));
    // With a side of 1, halving for the next smaller level gives 0 unless the side is held at 1.
    // One texture has this in its height, the other in its width.
    seed(dir, "one-row", 0, 16,
         make_pak({wal("textures/row.wal", "row", 4096, 1, 5), wal("textures/column.wal", "column", 1, 2048, 6)}));

    // Quake 1 names: a liquid, a sky, an animation cycle and repeated names.
    auto surface = [](Bytes wal, int32_t flags, int32_t contents, const std::string& next) {
        return with_surface(std::move(wal), {flags, contents, 0, next});
    };
    // b_0 names b_1 as its next frame and b_1 names b_0, so following the chain comes back to its
    // start and must stop there. The two 18-letter names exceed the 16-byte name field of a WAD
    // and are equal without their directories, so shortening them makes them collide.
    seed(dir, "quake1", 6 + 8 * 1, 1,
         make_pak({{"textures/e1u1/w.wal", surface(make_wal("e1u1/water", 16, 16,
                                                            patterned_levels(16, 16, 1)), 0, 32, "")},
                   {"textures/e1u1/s.wal", surface(make_wal("e1u1/s", 32, 16,
                                                            patterned_levels(32, 16, 2)), 4, 0, "")},
                   {"textures/a/b_0.wal", surface(make_wal("a/b_0", 16, 16,
                                                           patterned_levels(16, 16, 3)), 0, 0, "a/b_1")},
                   {"textures/a/b_1.wal", surface(make_wal("a/b_1", 16, 16,
                                                           patterned_levels(16, 16, 4)), 0, 0, "a/b_0")},
                   wal("textures/x/abcdefghijklmnopqr.wal", "x/abcdefghijklmnopqr", 16, 16, 5),
                   wal("textures/y/abcdefghijklmnopqr.wal", "y/abcdefghijklmnopqr", 16, 16, 6),
                   wal("textures/odd.wal", "odd", 24, 8, 7)}));
    // 12 % 8 is 4, which writes WAD3 files, and 1 + 12 / 8 gives a split count of 2.
    seed(dir, "halflife", 4 + 8, 0,
         make_pak({{"textures/e1u1/w.wal", surface(make_wal("e1u1/water", 16, 16, patterned_levels(16, 16, 1)), 0, 32, "")},
                   {"textures/e1u1/l.wal", surface(make_wal("e1u1/lamp", 16, 16, patterned_levels(16, 16, 2)), 1, 0, "")},
                   wal("textures/a/b.wal", "a/b", 32, 16, 3)}));
    if (argc == 3) {
        for (const auto& [path, bytes] : readers) {
            const std::filesystem::path file = std::filesystem::path(argv[2]) / path;
            // The path has the reader's name as its folder, which must exist before the file can
            // be written. For later seeds of the same reader the call finds it there and does
            // nothing.
            std::filesystem::create_directories(file.parent_path());
            write_file_or_exit(file.string(), bytes);
        }
    }
    return 0;
}
