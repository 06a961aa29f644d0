// A desktop portal of the tests' own on a private session bus: it owns
// org.freedesktop.portal.Desktop and answers each FileChooser.OpenFile as
// MODE says: "take" with its request's object path, then that request's
// Response 0 with URI as the one file taken; "cancel" likewise with the
// Response 1 of a user who cancelled; "refuse" with an error reply. Each
// call's parent window and title go to standard output, one line each.
//
//   fake_portal take URI | fake_portal cancel | fake_portal refuse
#include <cstdio>
#include <cstring>
#include <dbus/dbus.h>
#include <string>

namespace {

// The handle_token in OpenFile's options, empty if none.
std::string handle_token(DBusMessage *call) {
    DBusMessageIter args, dict;
    if (!dbus_message_iter_init(call, &args)) return "";
    // The options are the third argument, after the parent window and the title, so the iterator
    // moves on twice; a call with fewer arguments gives an empty token.
    for (int skip = 0; skip < 2; skip++)
        if (!dbus_message_iter_next(&args)) return "";
    if (dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) return "";
    // At the end of the array the iterator's type is no longer a dict entry, which ends the loop;
    // an empty options array runs it zero times.
    for (dbus_message_iter_recurse(&args, &dict);
         dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant;
        // An entry holds the key and then a variant. The variant has to be entered as well before
        // the type of the value inside it can be checked.
        dbus_message_iter_recurse(&dict, &entry);
        const char *key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        if (std::strcmp(key, "handle_token") == 0 &&
            dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            // libdbus hands out a pointer into the message; returning it as a std::string makes a
            // copy that outlives the message.
            const char *token = nullptr;
            dbus_message_iter_get_basic(&variant, &token);
            return token;
        }
    }
    return "";
}

// Builds the signal with the signature ua{sv}: the code, then a dictionary holding "uris" as a
// list of one, or nothing when uri is null. The path must be the one sent in the method reply,
// since the caller tells by it which request is answered.
void respond(DBusConnection *bus, const std::string &path, dbus_uint32_t response,
             const char *uri) {
    DBusMessage *signal =
        dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
    DBusMessageIter args, results, entry, variant, list;
    const char *key = "uris";
    dbus_message_iter_init_append(signal, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &response);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
    // The empty dictionary is still opened and closed, so the signal keeps the same signature as
    // one with a file.
    if (!uri) {
        dbus_message_iter_close_container(&args, &results);
        dbus_connection_send(bus, signal, nullptr);
        dbus_message_unref(signal);
        return;
    }
    // The containers nest as dictionary, entry, variant, string list, and must be closed in the
    // reverse order. The variant has to declare its content type, "as", when it is opened.
    dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
    dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &uri);
    dbus_message_iter_close_container(&variant, &list);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&results, &entry);
    dbus_message_iter_close_container(&args, &results);
    // Sending only queues the message, with a reference of the connection's own, so ours can be
    // dropped at once; main flushes the queue.
    dbus_connection_send(bus, signal, nullptr);
    dbus_message_unref(signal);
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // The exact argument count is checked here because take mode reads argv[2] later on.
    if (!((mode == "take" && argc == 3) || ((mode == "cancel" || mode == "refuse") && argc == 2))) {
        std::fprintf(stderr,
                     "usage: fake_portal take URI | fake_portal cancel | fake_portal refuse\n");
        return 2;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "fake_portal: %s\n", error.message);
        return 1;
    }
    // Without queueing, a name that is already owned fails at once instead of leaving this process
    // waiting behind the other owner.
    if (dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                              &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "fake_portal: the portal's name is taken\n");
        return 1;
    }
    // Printed once the name is owned, so whoever waits for this line can call the portal from then
    // on. The flush matters when standard output is a pipe, which is buffered in blocks.
    std::printf("ready\n");
    std::fflush(stdout);
    // Blocks without a time limit until there is traffic, and turns false when the connection is
    // closed, which ends the program with status 0.
    while (dbus_connection_read_write(bus, -1)) {
        // One read can bring several messages, so the queue is emptied before blocking again. Each
        // popped message belongs to this loop and is released in it.
        while (DBusMessage *m = dbus_connection_pop_message(bus)) {
            if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile")) {
                const char *parent = "", *title = "";
                dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &parent, DBUS_TYPE_STRING,
                                      &title, DBUS_TYPE_INVALID);
                std::printf("parent %s\ntitle %s\n", parent, title);
                std::fflush(stdout);
                if (mode == "refuse") {
                    DBusMessage *error = dbus_message_new_error(
                        m, "org.freedesktop.DBus.Error.AccessDenied", "no dialogs here");
                    dbus_connection_send(bus, error, nullptr);
                    dbus_message_unref(error);
                    dbus_connection_flush(bus);
                    // The continue skips the release at the end of the loop, so this branch does
                    // its own.
                    dbus_message_unref(m);
                    continue;
                }
                // The request path holds the caller's unique name in a form allowed in object
                // paths: ":1.42" becomes "1.42", then "1_42". With the token t the path ends in
                // "/request/1_42/t", which a caller can work out before it calls.
                std::string sender = dbus_message_get_sender(m) + 1; // past ':'
                for (char &c : sender)
                    if (c == '.') c = '_';
                const std::string path =
                    "/org/freedesktop/portal/desktop/request/" + sender + "/" + handle_token(m);
                const char *path_text = path.c_str();
                DBusMessage *reply = dbus_message_new_method_return(m);
                dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path_text,
                                         DBUS_TYPE_INVALID);
                // The reply is queued before the signal and the connection keeps that order, so
                // the caller has the request's path before its Response arrives.
                dbus_connection_send(bus, reply, nullptr);
                dbus_message_unref(reply);
                if (mode == "take")
                    respond(bus, path, 0, argv[2]);
                else
                    respond(bus, path, 1, nullptr);
                dbus_connection_flush(bus);
            }
            dbus_message_unref(m);
        }
    }
    return 0;
}
