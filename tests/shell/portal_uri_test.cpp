// The desktop portal's file:// URIs read back as paths: escapes decoded,
// anything not a file of this machine refused.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/window_kit/portal_chooser.h"

// The host part may be empty, localhost or this machine's own name. An escape takes hex digits in
// either case (%C3 and %c3 both give byte C3), while a cut-off or non-hex one, or %00, which would
// end a C string early, refuses the whole URI.
TEST(PortalUri, FileUrisAreDecodedAndOthersRefused) {
    char here[256] = {};
    // One byte less than the buffer is offered, so the zero fill still ends a name that
    // gethostname cuts short.
    ASSERT_EQ(gethostname(here, sizeof here - 1), 0);
    const struct {
        std::string uri;
        bool taken;
        const char *path;
    } cases[] = {
        {"file:///users/u/disk.image", true, "/users/u/disk.image"},
        {"file:///users/u/My%20Disk%25.image", true, "/users/u/My Disk%.image"},
        {"file:///disks/%C3%A9t%c3%a9.dsk", true, "/disks/\xC3\xA9t\xC3\xA9.dsk"},
        {"file://localhost/disks/a", true, "/disks/a"},
        {"file://" + std::string(here) + "/disks/b", true, "/disks/b"},
        {"file://elsewhere.example/disks/a", false, ""},
        {"http://example.com/disk.image", false, ""},
        {"sftp:///disks/disk.image", false, ""},
        {"/disks/disk.image", false, ""},
        {"file:", false, ""},
        {"file://", false, ""},
        {"file:///disks/bad%2", false, ""},
        {"file:///disks/bad%zz", false, ""},
        {"file:///disks/nul%00here", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        // A refusal must leave the caller's string alone: "bad%2" may not leave "/disks/bad"
        // behind.
        std::string path = "untouched";
        EXPECT_EQ(file_uri_to_path(c.uri, path), c.taken);
        EXPECT_EQ(path, c.taken ? std::string(c.path) : std::string("untouched"));
    }
}
