/*
 * Passes small made-up textures through register_texture and checks which are accepted, under
 * which names, and what is printed. RegistryRun owns everything a registration works on and keeps
 * it between calls, so each texture is compared with those accepted before it. The tests then read
 * the names and the lump entries from the registry. The staged bytes come last, because reading
 * them closes the stream that add writes to.
 */
#include "names/registry.h"

#include "support/runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct Incoming {
    // Copied into the header by its length, so it must not be longer than the header's name field.
    std::string header_name;
    uint8_t pixels;  // the seed of a 2 x 2 texture's pixels: equal seeds, equal pixels
};

// Registers the textures in order against a staging file in a scratch directory.
class RegistryRun {
public:
    // Opens the staging file in the scratch directory, ready for the first add. A failure to open
    // is recorded as a test failure but does not stop the run.
    explicit RegistryRun(bool directory_names, bool quake1 = false)
        : settings_(default_settings()),
          checksums_(build_checksum_table()),
          recolouring_(std::make_unique<Recolouring>()),
          registry_(std::make_unique<TextureRegistry>()),
          texture_(std::make_unique<Texture>()),
          columns_(std::make_unique<uint8_t[]>(MaxTexturePixels)),
          memory_(allocate_stream_memory())
    {
        settings_.directory_names = directory_names;
        settings_.quake1 = quake1;
        staging_path_ = (dir_ / "staged").string();
        EXPECT_TRUE(open_output_stream(staging_, staging_path_.c_str(), "wb", memory_, 0));
    }

    // Registers the textures and returns what was printed.
    std::string add(const std::vector<Incoming>& textures, int32_t width = 2, int32_t height = 2)
    {
        // Put together again for each call, while the registry and the stream behind it persist,
        // so a second add continues where the first stopped.
        Registration registration{settings_, checksums_, *recolouring_, *registry_, staging_, columns_.get()};
        testing::internal::CaptureStdout();
        for (const Incoming& in : textures) {
            ArchiveEntry entry{};
            std::snprintf(entry.name, sizeof entry.name, "textures/%s.wal", in.header_name.c_str());
            std::memcpy(entry.shown, entry.name, sizeof entry.shown);
            // The texture object is reused, so the field is cleared first. Otherwise "crate" after
            // "crate_" would keep the old underscore.
            std::memset(texture_->header.name, 0, sizeof texture_->header.name);
            std::memcpy(texture_->header.name, in.header_name.data(), in.header_name.size());
            texture_->header.width = width;
            texture_->header.height = height;
            Bytes levels = patterned_levels(width, height, in.pixels);
            // The sizes have to agree with the pixels copied below, which hold all levels one
            // after another. For 16 x 8 they are 128, 32, 8 and 2.
            for (int k = 0; k < MipLevels; ++k)
                texture_->level_sizes[k] = static_cast<int32_t>(level_size(width, height, k));
            std::copy(levels.begin(), levels.end(), texture_->pixels);
            register_texture(registration, entry, *texture_);
        }
        return testing::internal::GetCapturedStdout();
    }

    std::vector<std::string> names() const
    {
        // A 16-character name fills its whole field, so the read is bounded instead of relying on
        // a terminator.
        std::vector<std::string> names;
        for (int32_t i = 0; i < registry_->count; ++i)
            names.emplace_back(registry_->names[i], strnlen(registry_->names[i], wad::LumpNameSize));
        return names;
    }

    const TextureRegistry& registry() const { return *registry_; }

    // Closing the stream writes out what is still buffered, so the file is complete when it is
    // read. No texture can be added after this call.
    Bytes staged()
    {
        EXPECT_TRUE(close_output_stream(staging_));
        return dir_.read("staged");
    }

private:
    // Declared before the stream, so the directory exists when the path is built and is destroyed
    // only after the stream member.
    ScratchDir dir_;
    Settings settings_;
    ChecksumTable checksums_;
    std::unique_ptr<Recolouring> recolouring_;
    std::unique_ptr<TextureRegistry> registry_;
    std::unique_ptr<Texture> texture_;
    std::unique_ptr<uint8_t[]> columns_;
    StreamMemory memory_;
    std::string staging_path_;
    OutputStream staging_{};
};

}  // namespace

TEST(DuplicatePass, NamesRenamesAndDrops)
{
    const std::string sixteen = "abcdefghijklmnop";
    struct Row {
        const char* what;
        bool directory_names;
        std::vector<Incoming> incoming;
        std::vector<std::string> accepted;
        std::string printed;
        // The default lets all rows but the last leave this field out.
        bool quake1 = false;
    };
    // A texture is compared with the accepted ones in order, and a rename starts the question
    // again. With crate 1, crate 2, crate 2, the third differs from "crate", becomes "crate_",
    // then meets the second under that name with equal pixels and is dropped. Names of 16
    // characters have no room for an underscore, so they are warned about and keep their name. In
    // the row with two warnings the third texture is first warned about against the first, then
    // dropped as a repeat of the second.
    const Row rows[] = {
        {"same name, same pixels: dropped", false, {{"e1u1/crate", 1}, {"e2u1/crate", 1}},
         {"crate"}, ""},
        {"-dirname compares from the sixth character", true,
         {{"e1u1/crate", 1}, {"e2u1/crate", 1}}, {"e1u1/crate"}, ""},
        {"same name, other pixels: renamed", false, {{"e1u1/crate", 1}, {"e2u1/crate", 2}},
         {"crate", "crate_"}, ""},
        {"-dirname keeps both full names", true, {{"e1u1/crate", 1}, {"e2u1/crate", 2}},
         {"e1u1/crate", "e2u1/crate"}, ""},
        {"-dirname, the same full name, other pixels: renamed", true,
         {{"e1u1/crate", 1}, {"e2u1/crate", 2}, {"e1u1/crate", 3}, {"e1u1/crate", 3}},
         {"e1u1/crate", "e2u1/crate", "e1u1/crate_"}, ""},
        {"-dirname, 16 characters: warned", true, {{"e1u1/" + std::string(11, 'x'), 1},
                                                   {"e1u1/" + std::string(11, 'x'), 2}},
         {"e1u1/xxxxxxxxxxx", "e1u1/xxxxxxxxxxx"},
         "Warning: cannot rename duplicate name: e1u1/xxxxxxxxxxx\n"},
        {"lengthened, then dropped as a duplicate of crate_", false,
         {{"crate", 1}, {"crate", 2}, {"crate", 2}}, {"crate", "crate_"}, ""},
        {"lengthened twice", false, {{"floor", 1}, {"floor", 2}, {"floor", 3}},
         {"floor", "floor_", "floor__"}, ""},
        {"a rename is compared with the textures before: crate__", false,
         {{"crate_", 1}, {"crate", 2}, {"crate", 3}}, {"crate_", "crate", "crate__"}, ""},
        {"a rename that meets an earlier texture's pixels is a repeat", false,
         {{"wall_", 1}, {"wall", 2}, {"wall", 3}, {"wall", 1}}, {"wall_", "wall", "wall__"}, ""},
        {"-dirname: a rename is compared again too", true,
         {{"e1u1/crate_", 1}, {"e1u1/crate", 2}, {"e1u1/crate", 3}},
         {"e1u1/crate_", "e1u1/crate", "e1u1/crate__"}, ""},
        {"a rename that reaches 16 characters is warned once and kept", false,
         {{"abcdefghijklmno_", 1}, {"abcdefghijklmno", 2}, {"abcdefghijklmno", 3}},
         {"abcdefghijklmno_", "abcdefghijklmno", "abcdefghijklmno_"},
         "Warning: cannot rename duplicate name: abcdefghijklmno_\n"},
        {"16 characters, same pixels: dropped", false, {{sixteen, 1}, {sixteen, 1}}, {sixteen},
         ""},
        {"16 characters, other pixels: warned and kept under the same name", false,
         {{sixteen, 1}, {sixteen, 2}}, {sixteen, sixteen},
         "Warning: cannot rename duplicate name: abcdefghijklmnop\n"},
        {"warned, then dropped by a later texture", false,
         {{sixteen, 1}, {sixteen, 2}, {sixteen, 2}}, {sixteen, sixteen},
         "Warning: cannot rename duplicate name: abcdefghijklmnop\n"
         "Warning: cannot rename duplicate name: abcdefghijklmnop\n"},
        {"identical pixels under different names are both kept", false,
         {{"wall", 1}, {"door", 1}}, {"wall", "door"}, ""},
        {"short names with -dirname compare empty remainders", true, {{"ab", 1}, {"cd", 1}},
         {"ab"}, ""},
        {"-quake1 makes names unique later: no warning", false, {{sixteen, 1}, {sixteen, 2}},
         {sixteen, sixteen}, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh registry for each row, so that no row is compared with the textures of another.
        RegistryRun run(row.directory_names, row.quake1);
        EXPECT_EQ(run.add(row.incoming), row.printed);
        EXPECT_EQ(run.names(), row.accepted);
    }
}

TEST(DuplicatePass, AcceptedTexturesGetLumpEntriesAndStagedRecords)
{
    RegistryRun run(false);
    // The third texture repeats the second and is dropped, so it must leave neither an entry nor
    // bytes in the staging file.
    run.add({{"e1u1/first", 1}, {"second", 9}, {"second", 9}}, 16, 8);
    const TextureRegistry& r = run.registry();
    ASSERT_EQ(r.count, 2);
    // The 40-byte header and the four levels of a 16 x 8 texture, 210 bytes in all.
    const int32_t size = 40 + 128 + 32 + 8 + 2;
    EXPECT_EQ(r.total_size, 2 * size);
    for (int i = 0; i < 2; ++i) {
        // Offsets count from the start of the staged data, so the first is 0 and the second 210,
        // with no WAD header included.
        EXPECT_EQ(r.entries[i].data_offset, i * size);
        EXPECT_EQ(r.entries[i].size, size);
        EXPECT_EQ(r.entries[i].stored_size, size);
        EXPECT_EQ(r.entries[i].type, 0x44);
        EXPECT_EQ(r.entries[i].compression, 0);
        EXPECT_EQ(r.entries[i].filler, 0);
    }
    EXPECT_EQ(std::string(r.entries[1].name), "second");

    // Staged records are complete lumps placed back to back without gaps, and the first already
    // carries its name without the directory.
    Bytes expected = expected_lump("first", 16, 8, patterned_levels(16, 8, 1));
    Bytes second = expected_lump("second", 16, 8, patterned_levels(16, 8, 9));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(run.staged(), expected);
}

TEST(DuplicatePass, StopsAcceptingAtTheCapacity)
{
    RegistryRun run(false);
    std::vector<Incoming> many;
    // Gives t0 to t65537, two more than fit. All have the same pixels, but their names differ, so
    // none counts as a duplicate.
    for (int i = 0; i < RegistryCapacity + 2; ++i) many.push_back({"t" + std::to_string(i), 1});
    many.push_back({"t5", 1});  // a duplicate is still dropped silently
    // Textures of 1 x 1 keep this many registrations cheap. Reaching the limit prints nothing by
    // itself, since the skipped textures are only counted until the report below.
    EXPECT_EQ(run.add(many, 1, 1), "");
    testing::internal::CaptureStdout();
    report_skipped_textures(run.registry());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: texture limit of 65536 reached, 2 textures skipped\n");
    EXPECT_EQ(run.registry().count, RegistryCapacity);
    EXPECT_EQ(run.names().back(), "t65535");
    // The registry remembers the archive path of the first texture turned away, which follows
    // directly after the last accepted one, t65535.
    EXPECT_STREQ(run.registry().first_skipped, "textures/t65536.wal");
}
