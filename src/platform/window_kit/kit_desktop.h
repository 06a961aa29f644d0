// What the kit asks of the desktop and gives it beyond SDL's own calls: the
// window's icon, and whether the desktop puts a window in full screen.
#pragma once

#include <cstdint>

struct SDL_Window;

// ---- window_icon.cpp ----

// The icon's side in pixels: one size, which the desktop scales.
constexpr int window_icon_size = 64;

// Kestrova's icon, the compact Macintosh of data/kestrova.svg, as
// window_icon_size x window_icon_size 0xAARRGGBB pixels, row by row.
void window_icon_pixels(uint32_t argb[window_icon_size * window_icon_size]);

// ---- desktop_check.cpp ----

// Whether a window manager takes SDL's full-screen request for this window.
// On X the request is a message to the window manager (_NET_WM_STATE), so a
// bare X server, with none running, never answers it; other desktops do.
bool desktop_takes_full_screen(SDL_Window *window);

// Sets the window's title as UTF-8 text in _NET_WM_NAME, the name the
// desktop shows, and in WM_NAME as Latin-1 (what that property holds; a
// character beyond it stands as '-' for a dash, else '?'). Nothing where
// the desktop is not X.
void set_utf8_title(SDL_Window *window, const char *title);
