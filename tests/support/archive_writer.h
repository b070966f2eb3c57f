// ZIP, 7z and tar archives built in code through libarchive, for the tests and the benchmark.
#pragma once

#include "support/pak_writer.h"

#include <vector>

enum class ArchiveFormat { StoredZip, DeflatedZip, EncryptedZip, TarGz, TarXz, SevenZip };

// An archive of the members in order (the names as given, so "../x.wal" stays as it is).
Bytes make_archive(const std::vector<PakMember>& members, ArchiveFormat format);
