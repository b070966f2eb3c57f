/*
 * Builds an archive in memory through libarchive. The format picks the container and its
 * compression, then the archive is opened with append as its write callback, which gathers the
 * output in the returned Bytes. Each member is written as a header followed by its data, and the
 * result is complete only once the archive is closed. Failures are thrown as std::runtime_error.
 */
#include "support/archive_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace {

// The second argument is the address of the Bytes given to archive_write_open. Returning the full
// size tells libarchive that the whole block was taken.
la_ssize_t append(struct archive*, void* bytes, const void* data, std::size_t size)
{
    auto* out = static_cast<Bytes*>(bytes);
    const auto* from = static_cast<const uint8_t*>(data);
    out->insert(out->end(), from, from + size);
    return static_cast<la_ssize_t>(size);
}

// A warning still leaves a usable archive, so it passes; other statuses throw with libarchive's
// own message.
void check(struct archive* a, int status, const char* what)
{
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        throw std::runtime_error(std::string(what) + ": " + archive_error_string(a));
}

}  // namespace

Bytes make_archive(const std::vector<PakMember>& members, ArchiveFormat format)
{
    Bytes out;
    struct archive* a = archive_write_new();
    switch (format) {
    case ArchiveFormat::StoredZip:
        check(a, archive_write_set_format_zip(a), "zip");
        check(a, archive_write_zip_set_compression_store(a), "store");
        break;
    case ArchiveFormat::DeflatedZip:
        check(a, archive_write_set_format_zip(a), "zip");
        check(a, archive_write_zip_set_compression_deflate(a), "deflate");
        break;
    case ArchiveFormat::EncryptedZip:
        check(a, archive_write_set_format_zip(a), "zip");
        check(a, archive_write_set_options(a, "zip:encryption=zipcrypt"), "encryption");
        check(a, archive_write_set_passphrase(a, "secret"), "passphrase");
        break;
    case ArchiveFormat::TarGz:
        check(a, archive_write_set_format_pax_restricted(a), "tar");
        check(a, archive_write_add_filter_gzip(a), "gzip");
        break;
    case ArchiveFormat::TarXz:
        check(a, archive_write_set_format_pax_restricted(a), "tar");
        check(a, archive_write_add_filter_xz(a), "xz");
        break;
    case ArchiveFormat::SevenZip:
        check(a, archive_write_set_format_7zip(a), "7z");
        break;
    }
    // Whole blocks only where the format wants them; ZIP and 7z end where their data ends.
    if (format != ArchiveFormat::TarGz && format != ArchiveFormat::TarXz)
        archive_write_set_bytes_in_last_block(a, 1);
    // Format, filter and passphrase have to be set before this call. From here on libarchive holds
    // the address of out, which must stay in place until the close.
    check(a, archive_write_open(a, &out, nullptr, append, nullptr), "open");
    for (const PakMember& m : members) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, m.name.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(m.data.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // A fixed time, so that entries do not depend on when the tests run.
        archive_entry_set_mtime(entry, 1700000000, 0);
        check(a, archive_write_header(a, entry), "header");
        // An empty member consists of its header alone. A short write counts as a failure.
        if (!m.data.empty() &&
            archive_write_data(a, m.data.data(), m.data.size()) != static_cast<la_ssize_t>(m.data.size()))
            throw std::runtime_error("data");
        archive_entry_free(entry);
    }
    // Closing writes what follows the last member, such as the central directory of a ZIP, so out
    // must not be used before it.
    check(a, archive_write_close(a), "close");
    archive_write_free(a);
    return out;
}
