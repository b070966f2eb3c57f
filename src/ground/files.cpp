/*
 * Decides whether two paths lead to the same file, and uses that to keep a run's outputs off its
 * inputs and off each other. Inputs and folder files have to be recorded in RunFiles first,
 * because claim_output compares a path only with what is already there. The last two functions
 * look at the text of a path alone and never ask the file system.
 */
#include "ground/files.h"

#include "ground/report.h"
#include "ground/system.h"
#include "ground/text.h"

#include <cassert>
#include <cstdio>
#include <string>

namespace {

std::string resolved_path(const char* path)
{
    // A path that cannot be resolved is used as it was given, so there is still text to hash and
    // compare.
    char resolved[4096];
    return resolve_path(path, resolved, sizeof resolved) ? std::string(resolved) : std::string(path);
}

bool same_identity(const FileIdentity& x, const char* x_path, const FileIdentity& y,
                   const char* y_path)
{
    // An existing file never matches a path that names nothing. Two existing ones match by device
    // and inode, so hard links to one file count as the same.
    if (x.exists || y.exists) return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
    // Different hashes settle it without resolving again; equal ones may be a collision, so the
    // full paths decide.
    return x.path_hash == y.path_hash && resolved_path(x_path) == resolved_path(y_path);
}

}  // namespace

FileIdentity identify_file(const char* path)
{
    FileIdentity identity{};
    FileStatus status;
    if (status_of_path(path, true, status)) {
        identity.exists = true;
        identity.device = status.device;
        identity.inode = status.index;
        return identity;
    }
    const std::string resolved = resolved_path(path);
    identity.path_hash = fnv1a(resolved.data(), resolved.size());
    return identity;
}

bool same_file(const char* a, const char* b)
{
    return same_identity(identify_file(a), a, identify_file(b), b);
}

void add_run_input(RunFiles& files, const char* path)
{
    const FileIdentity identity = identify_file(path);
    if (!identity.exists) return;
    assert(files.input_count < MaxRunInputs);
    // Only the pointer is kept, so the caller's text must outlive `files`.
    files.input_paths[files.input_count] = path;
    files.inputs[files.input_count] = identity;
    files.input_count += 1;
}

bool add_folder_file(RunFiles& files, uint64_t device, uint64_t inode)
{
    if (files.folder_file_count == MaxFolderFiles) return false;
    files.folder_devices[files.folder_file_count] = device;
    files.folder_inodes[files.folder_file_count] = inode;
    files.folder_file_count += 1;
    return true;
}

namespace {

bool is_run_input(const RunFiles& files, const FileIdentity& identity, const char* path)
{
    bool read = false;
    for (int32_t i = 0; i < files.input_count; ++i)
        read = read || same_identity(identity, path, files.inputs[i], files.input_paths[i]);
    // Folder files are known by device and inode alone, which a path without a file leaves at
    // zero, hence the test of `exists`.
    for (int32_t i = 0; i < files.folder_file_count && identity.exists && !read; ++i)
        read = files.folder_devices[i] == identity.device && files.folder_inodes[i] == identity.inode;
    return read;
}

}  // namespace

bool replaces_run_input(const RunFiles& files, const char* path)
{
    return is_run_input(files, identify_file(path), path);
}

void claim_output(RunFiles& files, const char* path)
{
    const FileIdentity identity = identify_file(path);
    if (is_run_input(files, identity, path)) fatal("Error: %s would overwrite an input of this run\n", path);
    for (int32_t i = 0; i < files.output_count; ++i)
        if (same_identity(identity, path, files.outputs[i], files.output_paths[i]))
            fatal("Error: %s would overwrite an output of this run\n", path);
    assert(files.output_count < MaxRunOutputs);
    files.output_paths[files.output_count] = path;
    files.outputs[files.output_count] = identity;
    files.output_count += 1;
}

bool path_leaves_folder(const char* path)
{
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (separator(path[0])) return true;
    // Takes one component per turn: "a/../b" gives "a", then ".." and stops with true, while
    // "a..b" is a single component and passes. A doubled separator gives an empty component, which
    // matches neither test.
    for (const char* start = path; *start != '\0';) {
        const char* end = start;
        while (*end != '\0' && !separator(*end)) ++end;
        const auto length = static_cast<std::size_t>(end - start);
        if (length == 2 && start[0] == '.' && start[1] == '.') return true;
        const char first = fold_ascii(start[0]);
        if (length >= 2 && first >= 'a' && first <= 'z' && start[1] == ':') return true;
        start = *end == '\0' ? end : end + 1;
    }
    return false;
}

std::string input_base_name(const char* path)
{
    std::string name = path;
    while (!name.empty() && is_path_separator(name.back())) name.pop_back();
    std::size_t start = name.size();
    while (start > 0 && !is_path_separator(name[start - 1])) --start;
    name = name.substr(start);
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "x/a.b.wad/" becomes "a.b". A leading dot is no extension, so
    // ".cfg" stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? std::string("_") : name;
}
