// The ".File" driver: disk image files.
#include "disk/drivers.h"

void open_image_files() {}
void close_image_files() {}
