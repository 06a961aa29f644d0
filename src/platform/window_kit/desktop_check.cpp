// Whether a window manager runs on the window's X display: the EWMH check, a
// window named by the root's _NET_SUPPORTING_WM_CHECK that names itself.
// Apart from the kit proper, as Xlib's macros (None, Bool, Status) would
// clash with Dear ImGui's and SDL's names.
#include "platform/window_kit/kit_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cstring>
#include <string>

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

#include <X11/Xatom.h>

// A window named by a stale property is gone: not an error to end on.
int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

// The window that the property of w names, or None.
::Window named_window(Display *d, ::Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    ::Window named = None;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        named = ::Window(*reinterpret_cast<unsigned long *>(data));
    if (data) XFree(data);
    return named;
}

bool x_window_manager_runs(Display *d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false; // nobody ever named it on this server
    XSync(d, False);
    auto *previous = XSetErrorHandler(ignore_x_error);
    const ::Window wm = named_window(d, DefaultRootWindow(d), check);
    const bool runs = wm != None && named_window(d, wm, check) == wm;
    XSync(d, False);
    XSetErrorHandler(previous);
    return runs;
}

// UTF-8 to Latin-1 for WM_NAME, whose STRING type is that.
std::string latin1_of(const char *utf8) {
    std::string out;
    for (const auto *p = reinterpret_cast<const unsigned char *>(utf8); *p;) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; more--)
            c = c << 6 | (*p++ & 0x3F);
        if (c >= 0x2010 && c <= 0x2015) c = '-'; // the dashes
        out.push_back(c < 0x100 ? char(c) : '?');
    }
    return out;
}

#endif

} // namespace

bool desktop_takes_full_screen(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return x_window_manager_runs(info.info.x11.display);
#endif
    return true;
}

void set_utf8_title(SDL_Window *window, const char *title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem != SDL_SYSWM_X11) return;
    Display *d = info.info.x11.display;
    const ::Window w = info.info.x11.window;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (const char *name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(d, w, XInternAtom(d, name, False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title), int(std::strlen(title)));
    const std::string latin1 = latin1_of(title);
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(latin1.data()), int(latin1.size()));
    XFlush(d);
#else
    (void)title;
#endif
}
