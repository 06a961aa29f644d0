// Opening ROM and disk images, compressed or not: a compressed file opens as
// a standard C stream on a private unpacked copy that leaves nothing on disk.
// Compressed means gzip (or another single compressed stream) or an LHA or zip
// archive, told by the file's extension or by a suffix appended to its name.
#pragma once

#include <cstdint>
#include <cstdio>

// One stream that reads an unpacked copy; the list is newest first.
struct unpacked_file {
    unpacked_file *next;
    FILE *stream;
    char name[512]; // where the copy was created; its name is gone at once
};

extern unpacked_file *unpacked_files;

// The largest unpacked image accepted (2 GiB); an archive that would unpack
// to more, or to more than the temporary file system has free, fails to open
// instead of filling the disk. Tests lower it.
extern uint64_t unpacked_size_limit;

// The room left for an unpacked copy on a file system of fs_size bytes with
// fs_free bytes free: a tenth of it, and at least unpack_reserve_minimum
// (256 MB; tests raise it), always stays free.
extern uint64_t unpack_reserve_minimum;
uint64_t unpack_room(uint64_t fs_size, uint64_t fs_free);

// A stream on path (unpacked when it names a compressed image), or null.
// Only a regular file (or a block device, not compressed) is opened, never
// waiting on it. With needed > 0 an unpacked copy holds only the first
// needed bytes: the rest is never unpacked. Unpacking gives up once
// quit_begun is set, leaving no copy. On failure errno says why (ENOENT: the
// file does not exist; EISDIR, ENODEV for what is not a regular file, EFBIG,
// ENOSPC for a copy too large, ECANCELED for a quit, EINVAL for a damaged
// file).
FILE *image_fopen(const char *path, const char *mode, uint64_t needed = 0);
// After an image_fopen or unpack_image that failed: the one line to show
// the user ("Cannot open NAME: REASON."), or "" when the file does not exist.
const char *image_open_failure();
int image_fclose(FILE *stream);
// Whether stream is image_fopen's unpacked copy of a compressed image, which
// image_fclose_all closes, rather than the named file itself.
bool image_is_unpacked(FILE *stream);
// The compressed file image_fopen reads for path (path itself, or path with
// an appended suffix) into out; false when path names no compressed image.
bool compressed_source_of(const char *path, char *out, size_t size);
void image_fclose_all();

// With a null target: 1 when path names a compressed image. With a target
// file name: also unpacks it there; 1 on success (on failure the target is
// removed).
int unpack_image(const char *path, const char *target);
