// Fuzz target for the image opener: arbitrary bytes behind every compressed
// name. An input's first byte picks the extension, the rest is the file. The
// open may fail, but it must not crash, and whatever it does it must leave
// no unpacked copy on disk and no list node behind once the stream is closed.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "disk/image_open.h"

namespace {

const char *const extensions[] = {"z", "gz", "adz", "roz", "lha", "lzh", "zip"};

struct fuzz_dirs {
    std::string inputs, copies;
};

std::string make_dir(const char *tag) {
    std::string name = std::filesystem::temp_directory_path().string() + "/" + tag + "-XXXXXX";
    if (!mkdtemp(name.data())) std::abort();
    return name;
}

// Made on the first input and kept until the very end: the exit handler
// that removes the folders must still find their names.
const fuzz_dirs &dirs() {
    static const fuzz_dirs *const d = [] {
        auto *made = new fuzz_dirs{make_dir("kestrova-fuzz-in"), make_dir("kestrova-fuzz-copies")};
        setenv("TMPDIR", made->copies.c_str(), 1);
        // Bombs are cut off early; the limit's own behaviour has unit tests.
        unpacked_size_limit = 64u << 20;
        std::atexit([] {
            std::filesystem::remove_all(dirs().inputs);
            std::filesystem::remove_all(dirs().copies);
        });
        return made;
    }();
    return *d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const fuzz_dirs &d = dirs();
    const std::string path = d.inputs + "/image." + extensions[data[0] % 7];
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, out) != size - 1) std::abort();
    std::fclose(out);

    if (FILE *f = image_fopen(path.c_str(), "rb+")) {
        char buffer[4096];
        while (std::fread(buffer, 1, sizeof buffer, f) > 0) {
        }
        std::fseek(f, 0, SEEK_SET);
        std::fputc(0, f);
        if (image_fclose(f) != 0) std::abort();
    }
    if (unpacked_files) std::abort();
    if (!std::filesystem::is_empty(d.copies)) std::abort();
    std::remove(path.c_str());
    return 0;
}
