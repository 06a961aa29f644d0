// The ".File" driver: disk image files.
#include "disk/drivers.h"

void open_image_files() {}
void close_image_files() {}

int32_t file_open() {
    return 0;
}
int32_t file_prime() {
    return 0;
}
int32_t file_control() {
    return 0;
}
int32_t file_status() {
    return 0;
}

void mount_inserted_images() {}
const char *insert_disk_image(const char *) {
    return "Disk images cannot be inserted yet.";
}
