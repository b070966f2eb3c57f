#include "input/readers.h"

#include "ground/report.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::size_t read_file_upto(std::FILE* file, int64_t offset, void* buffer, std::size_t size)
{
    if (offset < 0) return 0;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, size, file);
}

void warn_cut_short()
{
    warning("Warning: archive directory is cut short, walk stopped\n");
}

void warn_too_long(const char* path)
{
    warning("Warning: entry name too long, skipped: %.64s...\n", path);
}

std::FILE* open_regular_file(int folder, const char* name, int64_t& size)
{
    const int opened = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return nullptr;
    struct stat status;
    std::FILE* file = nullptr;
    if (fstat(opened, &status) == 0 && S_ISREG(status.st_mode)) file = fdopen(opened, "rb");
    if (file == nullptr) {
        close(opened);
        return nullptr;
    }
    size = status.st_size;
    return file;
}

// Keeps the first byte, the size and the last bytes of a member that arrives in pieces.
void take_piece(MemberTail& member, const uint8_t* bytes, std::size_t size)
{
    if (size == 0) return;
    if (member.size == 0) member.first = bytes[0];
    if (size >= MemberTailSize) {
        std::memcpy(member.tail, bytes + size - MemberTailSize, MemberTailSize);
    } else {
        const std::size_t kept = static_cast<std::size_t>(std::min<int64_t>(member.size, MemberTailSize));
        const std::size_t keep = std::min(kept, MemberTailSize - size);
        std::memmove(member.tail, member.tail + kept - keep, keep);
        std::memcpy(member.tail + keep, bytes, size);
    }
    member.size += static_cast<int64_t>(size);
}

// The first byte and the last bytes of `size` bytes at `offset`; a member that cannot be read
// in full counts as empty.
MemberTail member_of_file(std::FILE* file, int64_t offset, int64_t size)
{
    MemberTail member{};
    member.found = true;
    if (size <= 0) return member;
    const auto kept = static_cast<std::size_t>(std::min<int64_t>(size, MemberTailSize));
    if (read_file_upto(file, offset, &member.first, 1) == 1 &&
        read_file_upto(file, offset + size - static_cast<int64_t>(kept), member.tail, kept) == kept)
        member.size = size;
    return member;
}

