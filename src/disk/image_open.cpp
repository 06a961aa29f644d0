// Placeholder until the unpacker lands: plain files only.
#include "disk/image_open.h"

FILE *image_fopen(const char *path, const char *mode) { return std::fopen(path, mode); }
int image_fclose(FILE *stream) { return std::fclose(stream); }
void image_fclose_all() {}
int unpack_image(const char *, const char *) { return 0; }
