// The desktop portal's file:// URIs read back as paths: escapes decoded,
// anything not a file of this machine refused.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/window_kit/portal_chooser.h"

TEST(PortalUri, FileUrisAreDecodedAndOthersRefused) {
    char here[256] = {};
    ASSERT_EQ(gethostname(here, sizeof here - 1), 0);
    const struct {
        std::string uri;
        bool taken;
        const char *path;
    } cases[] = {
        {"file:///home/u/disk.image", true, "/home/u/disk.image"},
        {"file:///home/u/My%20Disk%25.image", true, "/home/u/My Disk%.image"},
        {"file:///tmp/%C3%A9t%c3%a9.dsk", true, "/tmp/\xC3\xA9t\xC3\xA9.dsk"},
        {"file://localhost/tmp/a", true, "/tmp/a"},
        {"file://" + std::string(here) + "/tmp/b", true, "/tmp/b"},
        {"file://elsewhere.example/tmp/a", false, ""},
        {"http://example.com/disk.image", false, ""},
        {"sftp:///tmp/disk.image", false, ""},
        {"/tmp/disk.image", false, ""},
        {"file:", false, ""},
        {"file://", false, ""},
        {"file:///tmp/bad%2", false, ""},
        {"file:///tmp/bad%zz", false, ""},
        {"file:///tmp/nul%00here", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        std::string path = "untouched";
        EXPECT_EQ(file_uri_to_path(c.uri, path), c.taken);
        EXPECT_EQ(path, c.taken ? std::string(c.path) : std::string("untouched"));
    }
}
