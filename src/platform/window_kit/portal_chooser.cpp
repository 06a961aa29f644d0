/*
 * Asks the desktop's portal for a file over D-Bus and turns the answer into a local path. Opening
 * a request makes a fresh private connection, subscribes to Response signals and only then sends
 * OpenFile, without waiting for the reply. Polling reads what has arrived: the method reply, known
 * by its serial, brings the request's handle, and the Response signal, known by its object path,
 * brings the user's choice. Closing drops the connection and the request state together, so one
 * object carries at most one request at a time.
 */
#include "platform/window_kit/portal_chooser.h"

#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>
#include <random>
#include <unistd.h>

namespace {

constexpr const char *portal_name = "org.freedesktop.portal.Desktop";
constexpr const char *portal_path = "/org/freedesktop/portal/desktop";
constexpr const char *chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char *request_interface = "org.freedesktop.portal.Request";

// Gives 0 to 15, or -1 for any other character, so the sign must be tested before digits are
// combined.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// value is the address of the value, as libdbus wants it: a const char ** for a string, a
// dbus_bool_t * for a boolean. Containers close in the reverse order of opening.
void add_dict_entry(DBusMessageIter &dict, const char *key, int type, const void *value) {
    DBusMessageIter entry, variant;
    // The type code alone is the variant's whole signature, so only basic types can be passed.
    const char signature[2] = {char(type), '\0'};
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

// The first of results["uris"] in a Response's a{sv}.
bool first_uri(DBusMessageIter &results, std::string &uri) {
    if (dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY) return false;
    DBusMessageIter dict;
    for (dbus_message_iter_recurse(&results, &dict);
         dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, list;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const char *key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // The key is compared first; then the iterator steps from the key to its value.
        if (std::strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        dbus_message_iter_recurse(&variant, &list);
        // An empty array shows no string here and counts as no file.
        if (dbus_message_iter_get_arg_type(&list) != DBUS_TYPE_STRING) continue;
        const char *text = nullptr;
        dbus_message_iter_get_basic(&list, &text);
        // The text belongs to the message, so it is copied before the caller releases that.
        uri = text;
        return true;
    }
    return false;
}

} // namespace

bool file_uri_to_path(const std::string &uri, std::string &path) {
    const std::string scheme = "file://";
    if (uri.size() < scheme.size() || uri.compare(0, scheme.size(), scheme) != 0) return false;
    std::string rest = uri.substr(scheme.size());
    // file://host/path: only this machine's files are files to open.
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") {
        // One byte is held back, so that a name cut short still ends in a zero.
        char here[256] = {};
        if (gethostname(here, sizeof here - 1) != 0 || host != here) return false;
    }
    // The slash stays, which makes the path absolute.
    rest.erase(0, slash);
    std::string out;
    for (size_t i = 0; i < rest.size(); i++) {
        if (rest[i] != '%') {
            out += rest[i];
            continue;
        }
        // An escape needs three characters: a closing "%4" leaves two and fails.
        if (rest.size() - i < 3) return false;
        const int high = hex_digit(rest[i + 1]), low = hex_digit(rest[i + 2]);
        if (high < 0 || low < 0) return false;
        // For "%2F", high is 2 and low 15: 2 << 4 | 15 is 47, a slash.
        const char c = char(high << 4 | low);
        if (c == '\0') return false; // no path holds a NUL
        out += c;
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    path = out;
    return true;
}

portal_chooser::~portal_chooser() {
    close();
}

// A private connection has to be closed before its last reference goes. request_code is left
// alone.
void portal_chooser::close() {
    if (bus) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    bus = nullptr;
    request_serial = 0;
    request_path.clear();
    predicted_path.clear();
}

bool portal_chooser::open(const std::string &title, const std::string &parent, uint32_t code) {
    const char *choice = std::getenv("KESTROVA_FILE_CHOOSER");
    if (choice && std::strcmp(choice, "own") == 0) return false;
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;
    // A request still pending is dropped here, and its answer with it.
    close();
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return false;
    }
    // A private connection that the process must not lose when the bus goes.
    dbus_connection_set_exit_on_disconnect(bus, false);
    // The bus daemon answers at once; the portal itself is only ever sent to.
    if (!dbus_bus_name_has_owner(bus, portal_name, &error)) {
        dbus_error_free(&error);
        close();
        return false;
    }
    // The request's object path is known before the call (from our unique
    // name and the token), so that its Response cannot pass unseen.
    std::random_device random;
    const std::string token = "kestrova" + std::to_string(random() & 0x7FFFFFFF);
    // A unique name ":1.42" becomes "1_42" in the path, where neither colon nor dot is allowed.
    std::string sender = dbus_bus_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char &c : sender)
        if (c == '.') c = '_';
    predicted_path = std::string(portal_path) + "/request/" + sender + "/" + token;
    // The rule lets through Responses to any request; poll picks ours by its path.
    const std::string rule =
        std::string("type='signal',interface='") + request_interface + "',member='Response'";
    dbus_bus_add_match(bus, rule.c_str(), &error);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        close();
        return false;
    }

    DBusMessage *call =
        dbus_message_new_method_call(portal_name, portal_path, chooser_interface, "OpenFile");
    if (!call) {
        close();
        return false;
    }
    const char *parent_text = parent.c_str(), *title_text = title.c_str();
    const char *token_text = token.c_str();
    // Not a bool: libdbus reads a full dbus_bool_t from this address.
    const dbus_bool_t modal = true;
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent_text);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title_text);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    add_dict_entry(options, "handle_token", DBUS_TYPE_STRING, &token_text);
    add_dict_entry(options, "modal", DBUS_TYPE_BOOLEAN, &modal);
    dbus_message_iter_close_container(&args, &options);
    dbus_uint32_t serial = 0;
    const bool sent = dbus_connection_send(bus, call, &serial);
    dbus_message_unref(call);
    if (!sent) {
        close();
        return false;
    }
    // Sending only queued the call; this writes it out.
    dbus_connection_flush(bus);
    // Set only once the call is sent, so that waiting() stays false after a failure.
    request_serial = serial;
    request_code = code;
    return true;
}

int portal_chooser::poll(std::string &path, uint32_t &code) {
    if (!bus) return 0;
    // Set ahead of every outcome, as the caller needs the code for its fallback too.
    code = request_code;
    if (!dbus_connection_read_write(bus, 0)) {
        // The bus went away: a call still unanswered gets our own chooser.
        const bool unanswered = request_serial != 0;
        // close() clears the serial, hence the test before it.
        close();
        return unanswered ? -1 : 0;
    }
    int outcome = 0;
    while (DBusMessage *m = dbus_connection_pop_message(bus)) {
        const int type = dbus_message_get_type(m);
        // A signal has reply serial 0, which would match a cleared request_serial but for the
        // first test.
        if (request_serial && dbus_message_get_reply_serial(m) == request_serial) {
            request_serial = 0;
            const char *handle = nullptr;
            if (type == DBUS_MESSAGE_TYPE_ERROR ||
                !dbus_message_get_args(m, nullptr, DBUS_TYPE_OBJECT_PATH, &handle,
                                       DBUS_TYPE_INVALID)) {
                dbus_message_unref(m);
                close();
                return -1;
            }
            // Copied out of the message; from here on it is what keeps waiting() true. A Response
            // that comes before this reply is still matched by predicted_path.
            request_path = handle;
        } else if (type == DBUS_MESSAGE_TYPE_SIGNAL &&
                   dbus_message_is_signal(m, request_interface, "Response") &&
                   dbus_message_get_path(m) &&
                   (dbus_message_get_path(m) == predicted_path ||
                    dbus_message_get_path(m) == request_path)) {
            // 0: a file taken; 1: cancelled; 2: the dialog ended otherwise.
            DBusMessageIter args;
            std::string uri;
            if (dbus_message_iter_init(m, &args) &&
                dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32) {
                dbus_uint32_t response = 2;
                dbus_message_iter_get_basic(&args, &response);
                // A URI that does not decode to a local path leaves outcome at 0, as a cancel
                // does.
                if (response == 0 && dbus_message_iter_next(&args) && first_uri(args, uri) &&
                    file_uri_to_path(uri, path))
                    outcome = 1;
            }
            dbus_message_unref(m);
            close();
            return outcome;
        }
        // Each popped message is ours to release, the unrelated ones too.
        dbus_message_unref(m);
    }
    return outcome;
}
