// Inputs as people have them, end to end: folders, ZIP (.pk3, .zip), tar and 7z archives, and
// the game palette found inside them.
#include "support/archive_writer.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Gives wal_member a fixed last argument of 5. EachTextureInTheVersionTheGameLoads passes the same
// 5 to patterned_levels when it builds the lumps it expects, so the two values have to change
// together.
PakMember wal(const std::string& path, const std::string& header_name, int32_t width,
              int32_t height, uint8_t seed)
{
    return wal_member(path, header_name, width, height, seed, 5);
}

// Textures in the byte order of their paths, so that a folder of them walks in the same order
// as the archives list them; with a text file, an exact repeat and an empty header name.
const std::vector<PakMember> Members = {
    wal("textures/e1u1/crate.wal", "e1u1/crate", 32, 32, 1),
    wal("textures/e1u1/floor.wal", "e1u1/floor", 64, 16, 2),
    {"textures/e1u1/readme.txt", Bytes{'h', 'i', '\n'}},
    wal("textures/e2u1/crate.wal", "e2u1/crate", 32, 32, 1),
    wal("textures/e2u1/floor.wal", "e2u1/floor", 64, 16, 3),
    wal("textures/e2u1/noname.WAL", "", 16, 16, 4),
};

// Lays the members out as loose files, each "/" in a name becoming a subfolder. ASSERT_TRUE in a
// void helper returns from the helper alone: after a failed write the failure is recorded, the
// remaining members are not written, and the calling test carries on.
void write_folder(const fs::path& root, const std::vector<PakMember>& members)
{
    for (const PakMember& m : members) {
        // Opening a file does not create its folders, so they come first. Folders that exist
        // already are no error, which lets members share one and lets a test call this twice on
        // the same root.
        fs::create_directories((root / m.name).parent_path());
        ASSERT_TRUE(write_file((root / m.name).string(), m.data));
    }
}

// Fits inputs that hold the textures of Members and no others, because the count of textures is
// fixed here. The path goes into the transcript exactly as it was typed after -pak.
std::string transcript_for(const std::string& path, const std::string& palette = "")
{
    Transcript t;
    t.settings = "pak filename set to: '" + path + "'\n";
    t.palette = palette;
    // Members has five WALs, but the two crates share size and seed, so the second is an exact
    // repeat and is dropped. The two floors differ in seed (2 and 3) and both count: 5 - 1 = 4.
    t.textures = 4;
    return transcript(t);
}

// Reverses the single bytes, not the triples, so the first colour (r, g, b) ends up last as (b, g,
// r). The length stays that of a palette file, while the colours can be told from those of the
// game palette.
Bytes reversed_palette()
{
    Bytes p = make_palette_file();
    std::reverse(p.begin(), p.end());
    return p;
}

}  // namespace

// The PAK run sets the reference, and the same members in other containers must then give the same
// WAD byte for byte. This also ties down the order of the walk, since lumps in another order would
// change the bytes.
TEST(InputRun, FoldersAndArchivesGiveTheBytesOfThePak)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak(Members));
    RunResult pak = run_texmill(dir, {"-pak", "pak0.pak"});
    // These two checks stop the test at once, because the comparisons below mean nothing against a
    // wrong reference. The 5 lumps are the four textures and the palette.
    ASSERT_EQ(without_seconds(pak.output), transcript_for("pak0.pak"));
    const Bytes expected = dir.read("quake2.wad");
    ASSERT_EQ(read_wad(expected).lumps.size(), 5u);

    write_folder(dir / "baseq2", Members);
    dir.write("stored.zip", make_archive(Members, ArchiveFormat::StoredZip));
    dir.write("deflated.pk3", make_archive(Members, ArchiveFormat::DeflatedZip));
    dir.write("textures.tar.gz", make_archive(Members, ArchiveFormat::TarGz));
    dir.write("textures.tar.xz", make_archive(Members, ArchiveFormat::TarXz));
    dir.write("textures.7z", make_archive(Members, ArchiveFormat::SevenZip));
    dir.write("zip.pak", make_archive(Members, ArchiveFormat::DeflatedZip));  // content decides
    for (const std::string input : {"baseq2", "baseq2/", "stored.zip", "deflated.pk3",
                                    "textures.tar.gz", "textures.tar.xz", "textures.7z",
                                    "zip.pak"}) {
        SCOPED_TRACE(input);
        // Without this, a run that wrote no WAD could pass on the file left by the run before it.
        fs::remove(dir / "quake2.wad");
        RunResult r = run_texmill(dir, {"-pak", input});
        EXPECT_EQ(without_seconds(r.output), transcript_for(input));
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(dir.read("quake2.wad"), expected);
    }

    // A folder given as its textures folder names the textures the same way.
    fs::remove(dir / "quake2.wad");
    // The paths below this root start at e1u1/ and lack the textures/ part. noname.WAL shows
    // whether that matters, as its header name is empty and its lump name has to come from the
    // path.
    RunResult textures = run_texmill(dir, {"-pak", "baseq2/textures"});
    EXPECT_EQ(without_seconds(textures.output), transcript_for("baseq2/textures"));
    EXPECT_EQ(dir.read("quake2.wad"), expected);
}

// The bytes behind the order are "." 0x2E, "/" 0x2F and "0" 0x30, with "B" 0x42 ahead of "a" 0x61.
// Comparing folder by folder would go wrong here: the name "a" alone sorts before "a.b.wal", but
// the path "a/x.wal" sorts after it.
TEST(InputRun, AFolderWalksInTheByteOrderOfItsPaths)
{
    // "a.b" < "a/x" < "a0" byte by byte, whatever order the file system lists them in.
    ScratchDir dir;
    write_game_palette(dir);
    // The header names state the rank expected of each file, and the files are created in a
    // different order, so creation order cannot pass for byte order.
    write_folder(dir / "in", {wal("a0.wal", "third", 16, 16, 3), wal("a/x.wal", "second", 16, 16, 2),
                              wal("a.b.wal", "first", 16, 16, 1), wal("B.wal", "zeroth", 16, 16, 4)});
    ASSERT_EQ(run_texmill(dir, {"-pak", "in"}).exit_status, 0);
    WadFile wad = read_wad(dir.read("quake2.wad"));
    std::vector<std::string> names;
    for (const auto& lump : wad.lumps) names.push_back(lump.name);
    EXPECT_EQ(names, (std::vector<std::string>{"zeroth", "first", "second", "third", "palette"}));
}

// The sum behind the numbers: 242 + 5 + 4 = 251 bytes a name, and 16,720 * 251 = 4,196,720, which
// is 2,416 more than the 4,194,304 bytes of 4 MiB. A shorter name or a smaller count can slip
// under the limit, and the warning would then not appear.
TEST(InputRun, AFolderWithMoreNamesThanTheWalkHoldsIsWalkedInPart)
{
    // 16,720 names of 251 bytes pass the walk's 4 MiB of names: the folder big/ is listed in
    // part, with a warning, and the walk goes on after it.
    ScratchDir dir;
    write_game_palette(dir);
    // The two textures sort on either side of big/, so "last" reaches the WAD only if the walk
    // goes on after the folder it cut short.
    write_folder(dir / "in", {wal("a.wal", "first", 16, 16, 1), wal("c.wal", "last", 16, 16, 2)});
    fs::create_directory(dir / "in" / "big");
    for (int i = 0; i < 16720; ++i) {
        char number[8];
        // Zero padding keeps the names equally long, as the sum above needs. Five digits and the
        // closing zero fit in the 8 bytes.
        std::snprintf(number, sizeof number, "%05d", i);
        const fs::path name = dir / "in" / "big" / (std::string(242, 'x') + number + ".txt");
        // The stream is a temporary, closed at the end of the statement, so thousands of open
        // files do not pile up.
        std::ofstream(name.string()).put('x');
    }
    RunResult r = run_texmill(dir, {"-pak", "in"});
    Transcript t;
    t.settings = "pak filename set to: 'in'\n";
    t.walk = "Warning: folder big/ has too many entries, some skipped\n";
    t.textures = 2;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 3u);
    EXPECT_EQ(wad.lumps[0].name, "first");
    EXPECT_EQ(wad.lumps[1].name, "last");
}

TEST(InputRun, TheGamePaletteComesFromPicsColormapInTheInput)
{
    const Bytes game = make_palette_file();
    const Bytes pcx = make_pcx(game);
    std::vector<PakMember> members = Members;
    // The colormap goes in among the textures and in mixed case, so finding it takes a search past
    // the first entries and a match that ignores case. The messages still call it
    // pics/colormap.pcx.
    members.insert(members.begin() + 2, {"PICS/Colormap.PCX", pcx});

    ScratchDir dir;
    dir.write("pak0.pak", make_pak(members));
    dir.write("pak0.pk3", make_archive(members, ArchiveFormat::DeflatedZip));
    dir.write("pak0.tar.gz", make_archive(members, ArchiveFormat::TarGz));
    dir.write("pak0.7z", make_archive(members, ArchiveFormat::SevenZip));
    write_folder(dir / "baseq2", members);
    // With Q2pal.lmp made from the PCX, the expected output.
    dir.write("Q2pal.lmp", Bytes(pcx.end() - 768, pcx.end()));
    // This run reads the palette from Q2pal.lmp and gives the reference WAD for the loop below.
    ASSERT_EQ(run_texmill(dir, {"-pak", "pak0.pak"}).exit_status, 0);
    const Bytes expected = dir.read("quake2.wad");
    // Q2pal.lmp has to go before the loop: while it is there, the runs have no need of the
    // colormap and would not print the message expected of them.
    fs::remove(dir / "Q2pal.lmp");

    for (const std::string input :
         {"pak0.pak", "pak0.pk3", "pak0.tar.gz", "pak0.7z", "baseq2", "baseq2/textures"}) {
        SCOPED_TRACE(input);
        fs::remove(dir / "quake2.wad");
        RunResult r = run_texmill(dir, {"-pak", input});
        // Beside a textures folder, the message names the folder that holds pics/.
        const std::string holder = input == "baseq2/textures" ? "baseq2" : input;
        EXPECT_EQ(without_seconds(r.output),
                  transcript_for(input, "Q2pal.lmp not found, palette taken from pics/colormap.pcx in " +
                                            holder + "\n"));
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(dir.read("quake2.wad"), expected);
    }
}

TEST(InputRun, WithoutAUsableColormapTheGamePaletteIsMissing)
{
    struct Row {
        const char* what;
        std::vector<PakMember> extra;
        std::string error;
    };
    Bytes not_pcx = make_pcx(make_palette_file());
    // The palette of a PCX is its last 768 bytes, and the byte before them must be 0x0C. Changing
    // that one byte leaves the size and the colours as they were, so the marker alone decides this
    // row.
    not_pcx[not_pcx.size() - 769] = 0x0B;
    Bytes short_pcx(127, 0);  // one byte short of the smallest PCX with a palette
    short_pcx[0] = 0x0A;
    short_pcx.push_back(0x0C);
    // 127 + 1 + 768 = 896 bytes, where a 128-byte header, the marker and the palette need 897. The
    // first byte and the marker are both right, which leaves the length as the reason to refuse
    // it.
    short_pcx.insert(short_pcx.end(), 768, 1);
    const Row rows[] = {
        {"no colormap", {}, "Error: cannot access Q2pal.lmp\n"},
        {"a colormap without a palette", {{"pics/colormap.pcx", not_pcx}},
         "Error: pics/colormap.pcx in pak0.pak has no 256-colour palette\n"},
        {"a colormap of 896 bytes", {{"pics/colormap.pcx", short_pcx}},
         "Error: pics/colormap.pcx in pak0.pak has no 256-colour palette\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        std::vector<PakMember> members = Members;
        members.insert(members.end(), row.extra.begin(), row.extra.end());
        dir.write("pak0.pak", make_pak(members));
        // With no -pak the run takes pak0.pak, which is why run_start gets no settings text and
        // the errors name that file.
        RunResult r = run_texmill(dir, {});
        // The line that announces the extraction is absent from the expected output: the run ends
        // while it loads the palette, before any texture is read.
        EXPECT_EQ(r.output, run_start("") + "loading Quake2 palette\n" + row.error);
        EXPECT_EQ(r.exit_status, 1);
        // The input must be the sole file left, so a run that fails this early leaves neither a
        // WAD nor a temporary file.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"pak0.pak"}));
    }
}

// Equal WADs alone would not prove much, since two runs that ignored -palette would agree as well.
// The last check rules that out: the palette lump must hold the reversed colours, not those of the
// game palette.
TEST(InputRun, APcxFileServesAsTheTargetPalette)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak(Members));
    dir.write("target.lmp", reversed_palette());
    dir.write("target.pcx", make_pcx(reversed_palette()));
    ASSERT_EQ(run_texmill(dir, {"-palette", "target.lmp", "-wad", "lmp.wad"}).exit_status, 0);
    ASSERT_EQ(run_texmill(dir, {"-palette", "target.pcx", "-wad", "pcx.wad"}).exit_status, 0);
    EXPECT_EQ(dir.read("pcx.wad"), dir.read("lmp.wad"));
    EXPECT_EQ(read_wad(dir.read("pcx.wad")).lumps.back().data, reversed_palette());
}

// A damaged or odd entry costs that entry and no more: in all these rows the run exits with 0 and
// writes a WAD, even for the encrypted archive, where no texture is left to put in it.
TEST(InputRun, HostileArchivesAreReadSafely)
{
    const Bytes good = make_wal("good", 16, 16, patterned_levels(16, 16, 9));
    // Another seed than that of good.wal, because a texture with the same pixels would be dropped
    // as a repeat.
    const Bytes other = make_wal("other", 16, 16, patterned_levels(16, 16, 8));
    // A 512 x 512 texture whose level 0 starts beyond what is read of an entry: the entry holds
    // its bytes, but they lie past the buffer.
    Bytes far = make_wal("far", 512, 512, patterned_levels(512, 512, 1));
    Bytes padding(400000, 0);
    // The zeros go in right after the 100-byte WAL header, between it and the pixels.
    far.insert(far.begin() + 100, padding.begin(), padding.end());
    // Bytes 40, 44, 48 and 52 hold the offsets of the four levels. They move by as much as the
    // pixels did, so an offset of 100 becomes 400100. The texture stays well formed, and what
    // makes it unreadable is how far in its data lie.
    for (int k = 0; k < 4; ++k) put32(far, 40 + 4 * k, get32(far, 40 + 4 * k) + 400000);
    // 9 + 250 + 4 = 263 bytes, over the 255 that a path may have. The warning quotes the first 64
    // of them.
    const std::string long_name = "textures/" + std::string(250, 'n') + ".wal";

    struct Row {
        const char* what;
        Bytes archive;
        std::string warnings;
        std::vector<std::string> names;  // the lumps written
    };
    // Without its end the central directory is not found, and the entries are read in order.
    Bytes truncated = make_archive({{"textures/good.wal", good}, {"textures/other.wal", other}},
                                   ArchiveFormat::StoredZip);
    // The end record of a ZIP takes 22 bytes when it carries no comment, so a cut of 30 removes it
    // and reaches into the central directory. The data of both entries stay whole, and the row
    // expects both textures with no warning.
    truncated.resize(truncated.size() - 30);
    Bytes cut_in_data = make_archive({{"textures/good.wal", good}, {"textures/other.wal", other}},
                                     ArchiveFormat::StoredZip);
    // The two entries are nearly the same size, so half the archive plus 100 bytes falls past the
    // header of other.wal and inside its data. good.wal stays whole and other.wal loses its tail.
    // Test data of other sizes would have to keep the cut there.
    cut_in_data.resize(cut_in_data.size() / 2 + 100);
    // The sizes of good.wal, in its local header and in the central directory, claim 100 bytes.
    Bytes lying = make_archive({{"textures/good.wal", good}, {"textures/other.wal", other}},
                               ArchiveFormat::StoredZip);
    // Looks for the headers byte by byte, as their positions depend on how the archive was
    // written. Comparing the name as well leaves other.wal with its true sizes, so it must still
    // be read.
    for (std::size_t at = 0; at + 46 <= lying.size(); ++at) {
        const uint32_t signature = static_cast<uint32_t>(get32(lying, at));
        // 440 is the true size of good.wal: a 100-byte header and levels of 256 + 64 + 16 + 4 =
        // 340 bytes.
        if (signature == 0x04034b50 && get32(lying, at + 22) == 440 &&
            std::memcmp(&lying[at + 30], "textures/good.wal", 17) == 0) {
            // A local header keeps the compressed size at 18 and the full size at 22. For a stored
            // entry the two are equal, so both get the same false value. 100 bytes cover the WAL
            // header and leave no room for pixels.
            put32(lying, at + 18, 100);
            put32(lying, at + 22, 100);
        }
        if (signature == 0x02014b50 && std::memcmp(&lying[at + 46], "textures/good.wal", 17) == 0) {
            // The central directory repeats the sizes at 20 and 24. They are changed too, so that
            // the two records agree and the true size is found in neither.
            put32(lying, at + 20, 100);
            put32(lying, at + 24, 100);
        }
    }
    // The names also give the number of textures the transcript must report. In the row of names
    // that climb out, the first lump is named by its WAL header, while the second has an empty
    // header name and takes its name from its path.
    const Row rows[] = {
        {"sizes that lie", lying, "Warning: cannot read texture textures/good.wal, skipped\n",
         {"other"}},
        {"names that climb out or are absolute",
         make_archive({{"../x.wal", good}, {"/tmp/abs/y.wal", make_wal("", 16, 16, patterned_levels(16, 16, 2))}},
                      ArchiveFormat::DeflatedZip),
         "", {"good", "abs/y"}},
        {"a truncated central directory", truncated, "", {"good", "other"}},
        {"an archive cut in its data", cut_in_data,
         "Warning: cannot read texture textures/other.wal, skipped\n"
         "Warning: archive directory is cut short, walk stopped\n",
         {"good"}},
        {"an encrypted entry", make_archive({{"textures/good.wal", good}}, ArchiveFormat::EncryptedZip),
         "Warning: cannot read texture textures/good.wal, skipped\n", {}},
        {"levels beyond the entry buffer", make_archive({{"textures/far.wal", far}, {"textures/good.wal", good}},
                                                         ArchiveFormat::DeflatedZip),
         "Warning: cannot read texture textures/far.wal, skipped\n", {"good"}},
        {"an entry path of more than 255 bytes",
         make_archive({{long_name, good}, {"textures/good.wal", good}}, ArchiveFormat::DeflatedZip),
         "Warning: entry name too long, skipped: " + long_name.substr(0, 64) + "...\n", {"good"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The run works in a folder of the scratch directory, so that "../x.wal" would land
        // beside it.
        ScratchDir dir;
        const fs::path work = dir / "work";
        fs::create_directory(work);
        ASSERT_TRUE(write_file((work / "Q2pal.lmp").string(), make_palette_file()));
        ASSERT_TRUE(write_file((work / "in.zip").string(), row.archive));
        RunResult r = finish_texmill(start_texmill_in(work, {"-pak", "in.zip"}));
        Transcript t;
        t.settings = "pak filename set to: 'in.zip'\n";
        t.walk = row.warnings;
        t.textures = static_cast<int>(row.names.size());
        EXPECT_EQ(without_seconds(r.output), transcript(t));
        EXPECT_EQ(r.exit_status, 0);
        WadFile wad = read_wad(dir.read("work/quake2.wad"));
        std::vector<std::string> names;
        // Keeps the texture lumps and leaves out the palette, which the rows do not list.
        for (const auto& lump : wad.lumps)
            if (lump.type == 0x44) names.push_back(lump.name);
        EXPECT_EQ(names, row.names);
        // An entry unpacked under its own path "../x.wal" would show up here, beside work.
        EXPECT_EQ(dir.files(), std::vector<std::string>{"work"});
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(work)) written.push_back(entry.path().filename().string());
        // A directory is listed in no set order, so the names are sorted before the comparison. In
        // byte order "Q" comes before "i" and "i" before "q". The two inputs and the WAD are all
        // that may be there, with no unpacked entry and no temporary file.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, (std::vector<std::string>{"Q2pal.lmp", "in.zip", "quake2.wad"}));
    }
}

TEST(InputRun, HostileFoldersAreWalkedSafely)
{
    SKIP_ON_WINDOWS("links, which Wine cannot make");
    ScratchDir dir;
    write_game_palette(dir);
    const fs::path in = dir / "in";
    // dir.wal is a folder with the ending of a texture: it has to be walked into, not read as a
    // WAL.
    write_folder(in, {wal("a/one.wal", "one", 16, 16, 1), wal("dir.wal/two.wal", "two", 16, 16, 2),
                      wal("real.wal", "three", 16, 16, 3)});
    // A relative target is resolved from the folder that holds the link, so ".." in a/ leads back
    // to in/. A walk that followed it would go round through a/loop/a/loop and so on.
    fs::create_symlink("..", in / "a" / "loop");                // a link back up: not followed
    fs::create_symlink("real.wal", in / "z_link.wal");          // a link to a file: read
    fs::create_symlink("missing.wal", in / "z_dangling.wal");   // a link to nothing: passed over
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
    // The path is 120 + 1 + 120 + 1 + 24 = 266 bytes, over the limit of 255, although no single
    // part is longer than 120 and a file system can hold it.
    write_folder(in, {wal(deep + "/" + std::string(20, 'f') + ".wal", "deep", 16, 16, 4)});
    RunResult r = run_texmill(dir, {"-pak", "in"});
    Transcript t;
    t.settings = "pak filename set to: 'in'\n";
    // The first 64 bytes are all "d", so it makes no difference that the ".wal" is left off here.
    t.walk = "Warning: entry name too long, skipped: " +
             (deep + "/" + std::string(20, 'f')).substr(0, 64) + "...\n";
    t.textures = 3;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    WadFile wad = read_wad(dir.read("quake2.wad"));
    std::vector<std::string> names;
    for (const auto& lump : wad.lumps) names.push_back(lump.name);
    // z_link.wal repeats real.wal exactly and is dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "palette"}));
}

namespace {

// A game folder as Quake II installs it: loose files, pak0.pak and PAK1.PAK, two .pk3 files, a
// pak2.pak that is no archive and a pak10.pak that the game does not load. shared.wal is in four
// places, p0.wal in two; each version has pixels of its own.
void write_game_folder(const ScratchDir& dir, const Bytes& colormap_palette)
{
    const fs::path base = dir / "baseq2";
    // This colormap holds 768 bytes of 1, so a run that took it in place of the one in pak0.pak
    // would give a different palette.
    write_folder(base, {wal("textures/e1u1/loose.wal", "loose", 16, 16, 1),
                        wal("textures/e1u1/shared.wal", "shared", 16, 16, 2),
                        {"pics/colormap.pcx", make_pcx(Bytes(768, 1))}});
    // SHARED.WAL is in capitals to check that versions of a texture are matched without regard to
    // case.
    ASSERT_TRUE(write_file((base / "pak0.pak").string(),
                           make_pak({wal("textures/e1u1/p0.wal", "p0", 16, 16, 3),
                                     wal("textures/E1U1/SHARED.WAL", "shared", 16, 16, 4),
                                     {"pics/colormap.pcx", make_pcx(colormap_palette)}})));
    // The archive's own name is in capitals and must still be known as pak1. Its p0.wal replaces
    // the one in pak0.pak, and 10 bytes are too few for the header of bad.wal.
    ASSERT_TRUE(write_file((base / "PAK1.PAK").string(),
                           make_pak({wal("textures/e1u1/p1.wal", "p1", 16, 16, 5),
                                     wal("textures/e1u1/shared.wal", "shared", 16, 16, 6),
                                     {"textures/e1u1/bad.wal", Bytes(10, 0)},
                                     wal("textures/e1u1/p0.wal", "p0", 16, 16, 7)})));
    ASSERT_TRUE(write_file((base / "pak2.pak").string(), Bytes(20, 'x')));
    ASSERT_TRUE(write_file((base / "pak10.pak").string(),
                           make_pak({wal("textures/e1u1/ten.wal", "ten", 16, 16, 8)})));
    // Written before aa.pk3 but loaded after it, so the order of creation cannot stand in for the
    // order of names.
    ASSERT_TRUE(write_file((base / "zz.pk3").string(),
                           make_archive({wal("textures/e1u1/shared.wal", "shared", 16, 16, 9),
                                         wal("textures/e1u1/z.wal", "z", 16, 16, 10)},
                                        ArchiveFormat::DeflatedZip)));
    ASSERT_TRUE(write_file((base / "aa.pk3").string(),
                           make_archive({wal("textures/e1u1/a.wal", "a", 16, 16, 11)},
                                        ArchiveFormat::StoredZip)));
}

}  // namespace

// The seed shows which version won. shared.wal has seed 2 loose, 4 in pak0.pak, 6 in PAK1.PAK and
// 9 in zz.pk3, and 9 must come out; p0.wal goes from 3 to 7. Both textures of pak0.pak are
// replaced later, so it adds none of its own, yet it still supplies the palette.
TEST(GameFolderRun, EachTextureInTheVersionTheGameLoads)
{
    ScratchDir dir;
    const Bytes palette = shifted_palette();
    write_game_folder(dir, palette);
    RunResult r = run_texmill(dir, {"-pak", "baseq2"});
    Transcript t;
    t.settings = "pak filename set to: 'baseq2'\n";
    t.palette = "Q2pal.lmp not found, palette taken from pics/colormap.pcx in baseq2\n";
    t.walk = "Warning: pak2.pak is not a PAK, ZIP, PK3, 7z or tar archive, skipped\n"
             "Warning: cannot read texture PAK1.PAK/textures/e1u1/bad.wal, skipped\n";
    t.textures = 6;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    // Loose files first, then each archive in the game's order, without what a later one holds.
    const std::pair<std::string, uint8_t> expected[] = {{"loose", 1}, {"p1", 5}, {"p0", 7},
                                                        {"a", 11},    {"shared", 9}, {"z", 10}};
    WadFile wad = read_wad(dir.read("quake2.wad"));
    // Six textures and the palette. This has to hold before the loop, which indexes the first six
    // lumps.
    ASSERT_EQ(wad.lumps.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(wad.lumps[i].data, expected_lump(expected[i].first, 16, 16,
                                                   patterned_levels(16, 16, expected[i].second, 5)));
    }
    // The palette in pak0.pak wins over the loose colormap, as an archive's version of a texture
    // wins over a loose file.
    EXPECT_EQ(wad.lumps.back().data, palette);
}

TEST(GameFolderRun, NothingTheRunReadsIsReplaced)
{
    struct Row {
        std::vector<std::string> arguments;
        std::string refused;
    };
    // The loose shared.wal is refused although a later archive replaces it, and "./baseq2/zz.pk3"
    // although the run was given "baseq2". The message repeats the path as it was typed.
    const Row rows[] = {
        {{"-wad", "baseq2/textures/e1u1/loose.wal"}, "baseq2/textures/e1u1/loose.wal"},
        {{"-wad", "baseq2/textures/e1u1/shared.wal"}, "baseq2/textures/e1u1/shared.wal"},
        {{"-wad", "baseq2/PAK1.PAK"}, "baseq2/PAK1.PAK"},
        {{"-wad", "./baseq2/zz.pk3"}, "./baseq2/zz.pk3"},
        {{"-wad", "baseq2/pics/colormap.pcx"}, "baseq2/pics/colormap.pcx"},
        {{"-preview", "baseq2/textures/e1u1/loose.wal"}, "baseq2/textures/e1u1/loose.wal"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused);
        ScratchDir dir;
        write_game_palette(dir);
        write_game_folder(dir, shifted_palette());
        // The loose colormap is read only where nothing else holds the palette.
        const bool colormap = row.refused.find("colormap") != std::string::npos;
        // pak0.pak holds a colormap that would win over the loose one, and Q2pal.lmp would make
        // both needless. With the two gone, the loose file becomes an input of the run.
        if (colormap) fs::remove(dir / "baseq2" / "pak0.pak");
        if (colormap) fs::remove(dir / "Q2pal.lmp");
        const Bytes before = dir.read(row.refused);
        std::vector<std::string> arguments = {"-pak", "baseq2"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        RunResult r = run_texmill(dir, arguments);
        const std::string error = "Error: " + row.refused + " would overwrite an input of this run\n";
        // Guards the subtraction below: with output shorter than the message it would wrap round,
        // and substr would throw.
        ASSERT_GE(r.output.size(), error.size());
        // Just the end is compared, since the settings and palette lines before it differ from row
        // to row.
        EXPECT_EQ(r.output.substr(r.output.size() - error.size()), error);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(dir.read(row.refused), before);
        // In the -preview row the WAD would go to quake2.wad, so its absence shows that the
        // refusal comes before any output is put in place.
        EXPECT_FALSE(dir.exists("quake2.wad"));
    }

    // A plain folder of loose files too.
    ScratchDir dir;
    write_game_palette(dir);
    write_folder(dir / "in", {wal("a.wal", "a", 16, 16, 1)});
    RunResult r = run_texmill(dir, {"-pak", "in", "-wad", "in/a.wal"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("Error: in/a.wal would overwrite an input of this run\n"), std::string::npos);
}

TEST(FolderRun, NamesThatDifferOnlyInCaseAreTriedInByteOrderNotInListingOrder)
{
    SKIP_ON_WINDOWS("a file system that tells names apart by case");
    // "COLORMAP.PCX" comes before "colormap.pcx" in byte order, whatever order the folder lists
    // them in; so do "PICS" and "pics".
    const Bytes first = random_palette_file(1);
    const Bytes second = random_palette_file(2);
    ScratchDir dir;
    // The lower-case file is written first, against byte order ("C" is 0x43, "c" is 0x63). PICS
    // sorts before pics but holds no colormap, so the search has to go on to the second folder
    // instead of giving up at the first.
    write_folder(dir / "in", {wal("textures/a.wal", "a", 16, 16, 1),
                              {"pics/colormap.pcx", make_pcx(second)},
                              {"PICS/other.pcx", make_pcx(second)},
                              {"pics/COLORMAP.PCX", make_pcx(first)}});
    RunResult r = run_texmill(dir, {"-pak", "in"});
    Transcript t;
    t.settings = "pak filename set to: 'in'\n";
    // The message gives the usual lower-case path, though the file used is pics/COLORMAP.PCX; the
    // last "in" is the folder's name.
    t.palette = "Q2pal.lmp not found, palette taken from pics/colormap.pcx in in\n";
    t.textures = 1;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 2u);
    // Lump 0 is the one texture and lump 1 the palette. Holding the colours of first proves that
    // COLORMAP.PCX was taken.
    EXPECT_EQ(wad.lumps[1].data, first);
}
