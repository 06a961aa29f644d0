// A host folder shared with the Macintosh as an HFS disk: the volume built
// from the folder when it is shared, and the Macintosh's changes mirrored
// back into the folder when the disk goes away. Nothing on either side is
// ever lost: what the Macintosh deleted goes to a trash folder inside the
// shared folder, a file changed on both sides comes back beside the host's
// as "NAME (Macintosh)", and a volume that cannot be read back is kept
// whole as an image beside the folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "disk/mac_files.h"

// The trash inside the shared folder, never shown to the Macintosh.
constexpr const char *shared_trash_name = ".kestrova-trash";
// Free space on the shared disk: 32 MB, or half the contents if that is
// more (within the 2 GB and 65535 allocation blocks of HFS).
constexpr uint64_t shared_free_minimum = uint64_t(32) << 20;

enum class shared_kind { plain, sidecar, macbinary };

// One file or folder as the volume got it, by its catalog id.
struct shared_entry {
    uint32_t parent = 0; // the folder's id (2 for the shared folder itself)
    bool folder = false;
    shared_kind kind = shared_kind::plain;
    std::string host_name, mac_name;
    // The host file at the mount, to see a change made on the host since.
    uint64_t size = 0, inode = 0;
    int64_t mtime_ns = 0;
    uint64_t data_hash = 0, resource_hash = 0;
    finder_info info;
    uint32_t created = 0, modified = 0;
};

struct shared_folder {
    std::string path; // the host folder, absolute
    std::string volume_name;
    std::map<uint32_t, shared_entry> entries;
    int fd = -1;       // the volume
    uint64_t size = 0; // its size in bytes
    bool own_fd = false;
    int lock_fd = -1; // the folder, locked while it is shared
};

// Builds the volume of folder into fd (a private temporary file when fd is
// -1). False with a one-line reason.
bool share_folder(const std::string &folder, shared_folder &out, std::string &why, int fd = -1);

struct shared_sync_report {
    int written = 0, moved = 0, trashed = 0, conflicts = 0, folders_made = 0, failures = 0;
    bool volume_kept = false; // it did not parse: kept as an image beside the folder
    std::string message;      // one line for the user
};

// Reads the volume back and mirrors what the Macintosh changed into the
// folder. False when something could not be written or the volume did not
// parse (report.message says what happened either way).
bool sync_shared_folder(shared_folder &s, shared_sync_report &report);

// Lets the volume go (the temporary file disappears with it).
void close_shared_folder(shared_folder &s);
