// Where the view goes in the window: pure arithmetic, shared by the window
// and its kit.
#include <algorithm>

#include "platform/host_window.h"

view_rect layout_view(int window_width, int window_height, int menu_height, int view_width,
                      int view_height, int scale, bool full_screen) {
    if (!full_screen) return {0, menu_height, view_width * scale, view_height * scale};
    const int room = std::max(0, window_height - menu_height);
    int s = std::min(window_width / view_width, room / view_height);
    s = std::max(s, 1);
    const int w = view_width * s, h = view_height * s;
    return {std::max(0, (window_width - w) / 2), menu_height + std::max(0, (room - h) / 2), w, h};
}
