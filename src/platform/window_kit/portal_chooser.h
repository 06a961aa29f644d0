// The desktop's own file chooser, asked over the session bus
// (org.freedesktop.portal.FileChooser): the window's loop polls the
// connection, so that the dialog, which the portal shows in a process of
// its own, never holds the window up.
#pragma once

#include <cstdint>
#include <string>

struct DBusConnection;

// A file:// URI as the portal gives it, with its percent escapes decoded;
// false for any other scheme, a host other than this one, or a bad escape.
bool file_uri_to_path(const std::string &uri, std::string &path);

class portal_chooser {
  public:
    portal_chooser() = default;
    portal_chooser(const portal_chooser &) = delete;
    portal_chooser &operator=(const portal_chooser &) = delete;
    ~portal_chooser();

    // Asks the portal for a file, parent naming the window ("x11:XID" or
    // ""); false at once when there is no session bus, no portal on it, or
    // KESTROVA_FILE_CHOOSER=own, and the caller shows its own chooser.
    bool open(const std::string &title, const std::string &parent, uint32_t code);
    // From the loop, without waiting. Returns 1 with path and code set when
    // a file was taken, -1 when the portal refused the call (the caller
    // falls back to its own chooser, code set), 0 otherwise (nothing yet,
    // or the user cancelled).
    int poll(std::string &path, uint32_t &code);
    bool waiting() const { return request_serial != 0 || !request_path.empty(); }

  private:
    void close();

    DBusConnection *bus = nullptr;
    uint32_t request_serial = 0;
    std::string request_path;
    std::string predicted_path;
    uint32_t request_code = 0;
};
