// Xvfb, Xlib and xdotool for the window tests.
#include "x_display.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// The header keeps the connection as a void pointer, so its users need no Xlib header; each method
// turns it back through this.
Display *as_display(void *d) {
    return static_cast<Display *>(d);
}

void snooze_ms(int ms) {
    usleep(useconds_t(ms) * 1000);
}

// Any X error (a window that went away between two calls) is not fatal.
int ignore_x_error(Display *, XErrorEvent *) {
    // Xlib ignores the value returned here. What counts is that a handler is installed, as the
    // default one ends the process.
    return 0;
}

} // namespace

// Starts the server as a child, learns its display number through a pipe and connects to it. Every
// failure leaves display null with the reason in failure, and the destructor copes with whatever
// had been set up by then.
x_display::x_display(int screen_width, int screen_height) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        failure = "Xvfb is not installed (tools/install-deps installs it)";
        return;
    }
    // Xvfb picks a free display number itself and writes it to the pipe.
    int fds[2];
    if (pipe(fds) != 0) {
        failure = "no pipe";
        return;
    }
    server_pid = fork();
    if (server_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // no server left behind by a killed test
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        // The server's own output is dropped. The write end of the pipe stays open across the
        // exec, and its number is passed to -displayfd.
        dup2(null, 1);
        dup2(null, 2);
        // The size becomes for example "2200x1600x24", the last number being the colour depth in
        // bits.
        const std::string fd = std::to_string(fds[1]);
        const std::string size =
            std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
        // With -noreset the server keeps its state when its last client disconnects, so tests may
        // come and go.
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(),
              "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        // Reached when the exec failed. _exit leaves out the exit handlers and buffered output
        // copied from the test process.
        _exit(127);
    }
    // The parent must close its copy of the write end: otherwise the read below would never see
    // the end of the pipe when the server dies without writing.
    close(fds[1]);
    std::string number;
    char c;
    // Reads up to the newline, so "99\n" gives "99" and the display name ":99". This blocks until
    // the server has written its number or ended.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        failure = "Xvfb did not start";
        return;
    }
    display_name = ":" + number;
    // The handler holds for the whole process, so it covers the connections of x_clipboard too.
    XSetErrorHandler(ignore_x_error);
    display = XOpenDisplay(display_name.c_str());
    if (!display) failure = "cannot connect to Xvfb on " + display_name;
}

// Takes things down in the reverse order of their use: the connection, the window manager, its
// folder, and last the server they all depend on.
x_display::~x_display() {
    if (display) XCloseDisplay(as_display(display));
    if (manager_pid > 0) {
        kill(manager_pid, SIGTERM);
        // Waiting reaps the child, and makes sure the manager has stopped writing to its folder
        // before that is removed.
        waitpid(manager_pid, nullptr, 0);
    }
    if (!manager_home.empty()) {
        // The overload with an error code does not throw on a file it cannot remove, which matters
        // in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(manager_home, ignored);
    }
    if (server_pid > 0) {
        kill(server_pid, SIGTERM);
        waitpid(server_pid, nullptr, 0);
    }
}

bool x_display::window_info(unsigned long id, x_window_info &out) {
    Display *d = as_display(display);
    XWindowAttributes a;
    // IsViewable means that the window and all its ancestors are mapped. When this fails, out is
    // left as it was.
    if (!XGetWindowAttributes(d, id, &a) || a.map_state != IsViewable) return false;
    // The name a desktop shows: _NET_WM_NAME in UTF-8, else WM_NAME.
    out.title.clear();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    // The length is counted in units of 32 bits, so 1024 allows a title of up to 4096 bytes.
    if (XGetWindowProperty(d, id, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 8 && type != None) {
        out.title.assign(reinterpret_cast<const char *>(data), count);
    } else {
        char *name = nullptr;
        XFetchName(d, id, &name);
        out.title = name ? name : "";
        if (name) XFree(name);
    }
    if (data) XFree(data);
    Window child;
    // The attributes give a position relative to the parent, which under a window manager is the
    // frame. Translating the window's own corner (0, 0) gives its place on the root instead, as
    // drop_file needs it.
    XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &out.x, &out.y, &child);
    out.id = id;
    out.width = a.width;
    out.height = a.height;
    return true;
}

bool x_display::find_window(const std::string &prefix, x_window_info &out, int timeout_seconds) {
    Display *d = as_display(display);
    // A window manager puts each top-level window into a frame of its own,
    // a child of the root: the window is then one level further down.
    auto search = [&](auto &self, Window under, int depth) -> bool {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        // A window that vanished during the search counts as one without a match, and the search
        // goes on with its siblings.
        if (!XQueryTree(d, under, &root, &parent, &children, &count)) return false;
        bool found = false;
        // Each child is checked before its own children. The depths 0, 1 and 2 are visited, so a
        // match may lie up to three levels below the root. window_info overwrites out for every
        // viewable window it meets, so out means something only when the result is true.
        for (unsigned int i = 0; i < count && !found; i++)
            found = (window_info(children[i], out) && out.title.rfind(prefix, 0) == 0) ||
                    (depth < 2 && self(self, children[i], depth + 1));
        if (children) XFree(children);
        return found;
    };
    // Ten tries a second: a timeout of 5 gives 50 tries, and a timeout of 0 does not look at all.
    for (int waited = 0; waited < timeout_seconds * 10; waited++, snooze_ms(100)) {
        XSync(d, False);
        if (search(search, DefaultRootWindow(d), 0)) return true;
    }
    return false;
}

std::vector<uint32_t> x_display::capture(const x_window_info &w) {
    Display *d = as_display(display);
    XSync(d, False);
    // The size is the one window_info saw. If the window has shrunk or gone since, the request
    // fails, the error handler lets it pass, and the caller gets an empty vector.
    XImage *image =
        XGetImage(d, w.id, 0, 0, unsigned(w.width), unsigned(w.height), AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    if (!image) return pixels;
    pixels.reserve(size_t(w.width) * size_t(w.height));
    // The mask clears whatever lies above the 24 colour bits, so that pixels can be compared as
    // plain 0xRRGGBB values.
    for (int y = 0; y < w.height; y++)
        for (int x = 0; x < w.width; x++)
            pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// Asks the program to close its window, and does not wait for it to do so. With no event mask the
// message goes to the client that created the window.
void x_display::close_box(unsigned long id) {
    Display *d = as_display(display);
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, id, False, NoEventMask, &e);
    XFlush(d);
}

namespace {

// Waits up to ten seconds for a client message of this type to the window;
// answers a request for the selection with uri_list on the way.
bool await_xdnd(Display *d, Window source, Atom type, const std::string &uri_list) {
    const Atom uri_type = XInternAtom(d, "text/uri-list", False);
    // Only the idle rounds count: 1000 of 10 ms each make the ten seconds. Events that are neither
    // the awaited message nor a selection request are taken off the queue and dropped.
    for (int waited = 0; waited < 1000;) {
        if (!XPending(d)) {
            snooze_ms(10);
            waited++;
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.window == source && e.xclient.message_type == type)
            return true;
        // The target may ask for the list while this waits for its next message, and may hold that
        // message back until it has the data, so requests have to be answered inside this loop.
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent &r = e.xselectionrequest;
        XEvent reply = {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None tells the requestor that the conversion was refused; it stays so for any target
        // other than text/uri-list.
        reply.xselection.property = None;
        if (r.target == uri_type) {
            // The data must be in the property before the notification goes out, because the
            // requestor reads it on receiving that.
            XChangeProperty(d, r.requestor, r.property, uri_type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(uri_list.data()),
                            int(uri_list.size()));
            reply.xselection.property = r.property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
    }
    return false;
}

// In each of these messages the first value is the source window, by which the target knows whom
// to answer; the meaning of the other four depends on the type.
void send_xdnd(Display *d, Window target, const char *type, long l1, long l2, long l3, long l4,
               Window source) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

} // namespace

bool x_display::drop_file(const x_window_info &w, const std::string &path) {
    // The drag-and-drop protocol (XDND 5) as a file manager speaks it: enter
    // with the one type text/uri-list, a position over the window, the drop,
    // then the list handed over through the XdndSelection.
    Display *d = as_display(display);
    // This window is never mapped. It stands for the dragging program: it owns the selection and
    // receives the target's answers.
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // The selection is owned before the first message, as the target may ask for the data as soon
    // as the drag enters.
    XSetSelectionOwner(d, XInternAtom(d, "XdndSelection", False), source, CurrentTime);
    const std::string uri_list = "file://" + path + "\r\n";
    const long uri_type = long(XInternAtom(d, "text/uri-list", False));
    const long copy = long(XInternAtom(d, "XdndActionCopy", False));
    // The top byte carries the protocol version, 5. The lowest bit stays clear, which says that
    // the types all fit into this message.
    send_xdnd(d, w.id, "XdndEnter", 5L << 24, uri_type, 0, 0, source);
    // The middle in root coordinates, x in the upper 16 bits and y in the lower. A window of 2048
    // x 1444 at (80, 60) gives x = 1104 and y = 782, packed as 0x0450030E.
    const long where = long(w.x + w.width / 2) << 16 | long(w.y + w.height / 2);
    send_xdnd(d, w.id, "XdndPosition", 0, where, CurrentTime, copy, source);
    // The drop is sent only after a status came back. A window that does not speak the protocol
    // costs the full ten seconds here and gets no drop.
    bool done = await_xdnd(d, source, XInternAtom(d, "XdndStatus", False), uri_list);
    if (done) {
        send_xdnd(d, w.id, "XdndDrop", 0, CurrentTime, 0, 0, source);
        done = await_xdnd(d, source, XInternAtom(d, "XdndFinished", False), uri_list);
    }
    // Destroying the window also gives up the selection it owned, so a later drop starts afresh.
    XDestroyWindow(d, source);
    XFlush(d);
    return done;
}

x_display::cursor_image x_display::cursor() {
    cursor_image c;
    // Without an image the result keeps its defaults: size 0 x 0 and no pixels.
    XFixesCursorImage *image = XFixesGetCursorImage(as_display(display));
    if (!image) return c;
    c.width = image->width;
    c.height = image->height;
    c.hot_x = image->xhot;
    c.hot_y = image->yhot;
    for (int i = 0; i < c.width * c.height; i++)
        c.argb.push_back(uint32_t(image->pixels[i])); // unsigned long, one pixel each
    XFree(image);
    return c;
}

void x_display::screen_size(int &width, int &height) {
    Display *d = as_display(display);
    // Both sizes come from what Xlib stored when it connected, so no request goes to the server.
    width = DisplayWidth(d, DefaultScreen(d));
    height = DisplayHeight(d, DefaultScreen(d));
}

unsigned long x_display::create_window(int x, int y, int width, int height) {
    Display *d = as_display(display);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width),
                                         unsigned(height), 0, 0, 0);
    XMapWindow(d, w);
    // Waits until the server has handled both requests, so the id can be used from another
    // connection at once. Under a window manager the mapping goes through that, and may take a
    // little longer.
    XSync(d, False);
    return w;
}

void x_display::destroy_window(unsigned long id) {
    Display *d = as_display(display);
    XDestroyWindow(d, id);
    XSync(d, False);
}

void x_display::focus(unsigned long id) {
    Display *d = as_display(display);
    // The server refuses the focus to a window that is not viewable, and the error handler hides
    // this, so the window must be mapped first. If it goes away later, the focus falls back to the
    // window under the pointer.
    XSetInputFocus(d, id, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

void x_display::send_key(unsigned long id, const std::string &keysym) {
    Display *d = as_display(display);
    XEvent e = {};
    e.xkey.display = d;
    e.xkey.window = id;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.subwindow = None;
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    // The name is turned into a keysym, then into the keycode it has in the server's present
    // layout. The state stays 0, so no modifier is held.
    e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
    for (const int type : {KeyPress, KeyRelease}) {
        e.xkey.type = type;
        // Propagation is on: if the window did not select key events, the event goes up to the
        // nearest ancestor that did. Programs can tell such an event from a real key press by its
        // send_event flag.
        XSendEvent(d, id, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(d);
}

std::vector<uint32_t> x_display::icon(unsigned long id) {
    Display *d = as_display(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    std::vector<uint32_t> values;
    // The length allows 2^20 values of 32 bits. An unset property comes back with the type None
    // and so gives an empty vector.
    if (XGetWindowProperty(d, id, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
        type == XA_CARDINAL && format == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data); // 32 bits in each
        // Xlib delivers 32-bit values as unsigned longs, which may be 64 bits wide, so they are
        // narrowed one by one. A single 2 x 2 icon gives six values: 2, 2 and four pixels.
        for (unsigned long i = 0; i < count; i++)
            values.push_back(uint32_t(longs[i]));
    }
    if (data) XFree(data);
    return values;
}

int x_display::xdotool(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The child finds the display through its environment, and its output is thrown away. A
    // missing xdotool shows as status 127, and one still running after 20 seconds is killed and
    // gives -1.
    const int pid = start_process(argv, {"DISPLAY=" + display_name}, ".", "/dev/null");
    return wait_process(pid, 20);
}

namespace {

// The window a property of w names, or None.
Window named_window(Display *d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    Window named = None;
    // Asks for one value, and accepts it only if it is a single window id; an unset property or
    // one of another type leaves None.
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        named = *reinterpret_cast<const unsigned long *>(data);
    if (data) XFree(data);
    return named;
}

} // namespace

bool x_display::start_window_manager() {
    if (!display) return false;
    const char *const manager = "/usr/bin/openbox";
    if (access(manager, X_OK) != 0) {
        failure = "openbox is not installed (tools/install-deps installs it)";
        return false;
    }
    // Its settings and cache in a folder of its own: the user's openbox
    // settings (key bindings, placement) must not change what is tested.
    char folder[] = "/tmp/kestrova-wm-XXXXXX";
    // mkdtemp writes the folder's real name over the X characters, so the buffer must be a
    // writable array.
    if (!mkdtemp(folder)) {
        failure = "no folder for the window manager";
        return false;
    }
    // Stored as soon as the folder exists, so the destructor removes it even if the start fails
    // further on.
    manager_home = folder;
    manager_pid = start_process({manager, "--sm-disable"},
                                {"DISPLAY=" + display_name, "HOME=" + manager_home,
                                 "XDG_CONFIG_HOME=" + manager_home + "/config",
                                 "XDG_CACHE_HOME=" + manager_home + "/cache"},
                                manager_home, manager_home + "/output.txt");
    // Up once the root names a window that names itself (the EWMH check)
    // and full screen is among what it supports.
    Display *d = as_display(display);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const std::vector<std::string> wanted = {"_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS"};
    // Up to 300 tries 100 ms apart, about 30 seconds. A manager that has already ended stops the
    // wait at once.
    for (int waited = 0; waited < 300; waited++, snooze_ms(100)) {
        if (!process_running(manager_pid)) break;
        XSync(d, False);
        const Window wm = named_window(d, DefaultRootWindow(d), check);
        // The root's property alone could be left over from a manager that is gone; a live one has
        // a window whose own property names itself.
        if (wm == None || named_window(d, wm, check) != wm) continue;
        const std::vector<std::string> supported =
            atom_list(DefaultRootWindow(d), "_NET_SUPPORTED");
        // Every wanted name must be listed. Until then the loop goes on, as the list may be set
        // later than the check window.
        bool all = true;
        for (const std::string &name : wanted)
            all = all && std::find(supported.begin(), supported.end(), name) != supported.end();
        if (all) return true;
    }
    failure = "openbox did not start on " + display_name;
    return false;
}

std::string x_display::utf8_property(unsigned long id, const std::string &name) {
    Display *d = as_display(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    std::string text;
    // The same limit of 4096 bytes as for a title in window_info. A property of another type gives
    // no text.
    if (XGetWindowProperty(d, id, XInternAtom(d, name.c_str(), False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 8 && type != None)
        text.assign(reinterpret_cast<const char *>(data), count);
    if (data) XFree(data);
    return text;
}

std::vector<std::string> x_display::atom_list(unsigned long id, const std::string &name) {
    Display *d = as_display(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(d, id, XInternAtom(d, name.c_str(), False), 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &left, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const auto *atoms = reinterpret_cast<const unsigned long *>(data); // 32 bits in each
        // Each name takes a round trip to the server. An atom it does not know gives null and is
        // left out of the list.
        for (unsigned long i = 0; i < count; i++) {
            char *atom_name = XGetAtomName(d, Atom(atoms[i]));
            if (atom_name) names.emplace_back(atom_name);
            if (atom_name) XFree(atom_name);
        }
    }
    if (data) XFree(data);
    return names;
}

bool x_display::frame_extents(unsigned long id, int &left, int &right, int &top, int &bottom) {
    Display *d = as_display(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool known = false;
    // The four values stand in the order left, right, top, bottom; 1, 1, 22, 5 would be a frame
    // with 22 pixels above the window. Unless exactly four are there, the arguments keep their old
    // values.
    if (XGetWindowProperty(d, id, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        const auto *v = reinterpret_cast<const unsigned long *>(data);
        left = int(v[0]), right = int(v[1]), top = int(v[2]), bottom = int(v[3]);
        known = true;
    }
    if (data) XFree(data);
    return known;
}

unsigned long x_display::focused_window() {
    Display *d = as_display(display);
    Window focus = None;
    int revert = 0;
    // The result need not be a real window: with no focus it is None, and when the focus follows
    // the pointer it is PointerRoot.
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

int start_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &folder, const std::string &output_file) {
    const int pid = fork();
    // The parent gets the pid, or -1 if the fork failed, which wait_process accepts. Everything
    // below runs in the child, which leaves by the exec or by _exit and never returns to the test.
    if (pid != 0) return pid;
    // The setting survives the exec. Linux ties it to the thread that forked, so a child started
    // from a short-lived thread is killed when that thread ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // putenv keeps the pointer it is given, so each string is copied; the copies last until the
    // exec replaces the memory.
    for (const std::string &e : env)
        putenv(strdup(e.c_str()));
    // Comes before the output file is opened, so a relative output_file lies in this folder.
    // Status 126 marks a bad folder, 127 a program that could not be run.
    if (chdir(folder.c_str()) != 0) _exit(126);
    // The program's default files go to a data folder of the test's own,
    // never the user's, unless the test names one.
    bool named = false;
    for (const std::string &e : env)
        named = named || e.rfind("XDG_DATA_HOME=", 0) == 0;
    char here[PATH_MAX];
    // getcwd makes the path absolute even if the folder was given as ".": in /tmp/t the data
    // folder is /tmp/t/data.
    if (!named && getcwd(here, sizeof here))
        setenv("XDG_DATA_HOME", (std::string(here) + "/data").c_str(), 1);
    // A window's sound goes nowhere, never to the speakers of the machine
    // the tests run on, unless the test names an audio driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Nothing to read: a debugger that asks for a command gets none.
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    // Both streams share one open file and so one position, which keeps their lines from
    // overwriting each other.
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    // The test runner may have blocked the stop signals; the child must not.
    sigset_t none;
    // The signal mask is inherited through fork and exec, so it has to be emptied here.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // execvp needs a null pointer to end the list. It searches PATH when the program's name has no
    // slash, as with "xdotool".
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

int wait_process(int pid, int timeout_seconds) {
    // To waitpid and kill, zero and negative numbers mean groups of processes, so the -1 of a
    // failed fork must not reach them.
    if (pid <= 0) return -1;
    int status = 0;
    // Looks 20 times a second without blocking; a timeout of 20 gives 400 looks.
    for (int waited = 0; waited < timeout_seconds * 20; waited++, snooze_ms(50)) {
        const int r = waitpid(pid, &status, WNOHANG);
        // A program that exits with 3 gives 3; one ended by a signal has no exit status and gives
        // -1.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
    }
    kill(pid, SIGKILL);
    // This wait may block, as SIGKILL cannot be caught; it reaps the child so that no zombie is
    // left.
    waitpid(pid, &status, 0);
    return -1;
}

bool process_running(int pid) {
    // Must start zeroed: if the child has not ended, waitid succeeds and si_pid stays 0. For a pid
    // that is no child of ours it fails, which counts as not running.
    siginfo_t info = {};
    // WNOWAIT: the exit status stays for wait_process.
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Packs the pixels into one compressed block and wraps it in the three chunks a plain PNG needs.
// rgb must hold at least width * height values.
bool write_png(const std::string &path, const std::vector<uint32_t> &rgb, int width, int height) {
    std::vector<uint8_t> raw;
    // A row takes one filter byte and three bytes a pixel: 2048 x 1444 pixels make 1444 * 6145 =
    // 8873380 bytes.
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; y++) {
        // Filter type 0: the row's bytes are stored as they are.
        raw.push_back(0);
        for (int x = 0; x < width; x++) {
            const uint32_t p = rgb[size_t(y) * size_t(width) + size_t(x)];
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    }
    // The worst-case size for this input. compress2 takes it as the room available and puts the
    // real size in its place, to which the buffer is then cut.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packed_size);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // PNG numbers have their highest byte first: 258 is written as 0, 0, 1, 2.
    auto be32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(v >> shift));
    };
    // The length counts the data alone, while the checksum covers the type and the data, so start
    // is taken after the length is written. IEND has length 0 and a checksum over its four
    // letters.
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        be32(uint32_t(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        be32(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {uint32_t(width), uint32_t(height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    // Bit depth 8 and colour type 2, then the standard compression and filter methods and no
    // interlacing. With the two sizes before them this makes the 13 bytes of IHDR.
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // can also fail itself, when the last buffered bytes cannot be written.
    return std::fclose(f) == 0 && ok;
}

x_clipboard::x_clipboard(const std::string &display_name, const std::string &utf8) : text(utf8) {
    Display *d = XOpenDisplay(display_name.c_str());
    // On failure there is no thread and owned stays false, which ok() reports.
    if (!d || pipe(stop_pipe) != 0) {
        if (d) XCloseDisplay(d);
        return;
    }
    display = d;
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    XSetSelectionOwner(d, clipboard, window, CurrentTime);
    // Claiming a selection brings no reply, so the server is asked who owns it now.
    owned = XGetSelectionOwner(d, clipboard) == window;
    XSync(d, False);
    // Started last: from here until the join the connection belongs to the thread, so neither side
    // needs a lock.
    server = std::thread([this] { serve(); });
}

x_clipboard::~x_clipboard() {
    if (server.joinable()) {
        const char stop = 1;
        // The byte wakes the thread from its poll. The join must come before the connection is
        // closed, as the thread uses it to the end.
        [[maybe_unused]] const ssize_t written = write(stop_pipe[1], &stop, 1);
        server.join();
    }
    if (display) XCloseDisplay(as_display(display));
    for (int fd : stop_pipe)
        if (fd >= 0) close(fd);
}

void x_clipboard::serve() {
    Display *d = as_display(display);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
    const Atom text_atom = XInternAtom(d, "TEXT", False);
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    for (;;) {
        // Events may already sit in Xlib's own queue, where poll on the socket cannot see them, so
        // the queue is emptied before each wait.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionRequest) continue;
            const XSelectionRequestEvent &r = e.xselectionrequest;
            XEvent reply = {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            // Old clients name no property: the target is the property then.
            reply.xselection.property = r.property != None ? r.property : r.target;
            if (r.target == targets) {
                // Lists what the branch below can deliver, and TARGETS itself; a new text type has
                // to be added in both places.
                const Atom offered[] = {targets, utf8_string, XA_STRING, text_atom};
                XChangeProperty(d, r.requestor, reply.xselection.property, XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char *>(offered),
                                4);
            } else if (r.target == utf8_string || r.target == XA_STRING || r.target == text_atom) {
                // TEXT leaves the choice of encoding to the owner, so the reply names the type it
                // chose, UTF8_STRING.
                XChangeProperty(d, r.requestor, reply.xselection.property,
                                r.target == XA_STRING ? XA_STRING : utf8_string, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(text.data()),
                                int(text.size()));
            } else {
                // Refuses any other target; the requestor still gets its notification and need not
                // wait in vain.
                reply.xselection.property = None;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        }
        // A signal or the timeout of one second just leads to another round; any other error ends
        // the thread.
        if (poll(fds, 2, 1000) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
    }
}
