// Whether a window manager runs on the window's X display: the EWMH check, a
// window named by the root's _NET_SUPPORTING_WM_CHECK that names itself.
// Apart from the kit proper, as Xlib's macros (None, Bool, Status) would
// clash with Dear ImGui's and SDL's names.
#include "platform/window_kit/kit_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>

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
