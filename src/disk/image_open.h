// Opening ROM and disk images, compressed or not: a compressed file opens as
// a standard C stream on a private unpacked copy that leaves nothing on disk.
#pragma once

#include <cstdio>

// A stream on path (unpacked when it names a compressed image), or null.
FILE *image_fopen(const char *path, const char *mode);
int image_fclose(FILE *stream);
void image_fclose_all();

// With a null target: 1 when path names a compressed image. With a target
// file name: also unpacks it there; 1 on success.
int unpack_image(const char *path, const char *target);
