// The window's icon, drawn here rather than read from data/kestrova.svg, so
// that the program needs no picture beside it and no SVG reader: the same
// shapes, in the same order, in the icon's 128-unit square, each pixel the
// average of 4 x 4 samples for smooth edges.
#include "platform/window_kit/kit_desktop.h"

#include <algorithm>
#include <cmath>

namespace {

struct colour {
    float r, g, b, a;
};

constexpr colour rgb(uint32_t c) {
    return {float(c >> 16 & 0xFF), float(c >> 8 & 0xFF), float(c & 0xFF), 1};
}

// Signed distance from (x, y) to a rounded rectangle: negative inside.
float rounded_rect(float x, float y, float left, float top, float width, float height,
                   float radius) {
    const float qx = std::fabs(x - (left + width / 2)) - (width / 2 - radius);
    const float qy = std::fabs(y - (top + height / 2)) - (height / 2 - radius);
    const float out = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return out + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Distance from (x, y) to the smile, the curve from (54, 47) through the
// control point (64, 55) to (74, 47), followed in short straight pieces.
float smile(float x, float y) {
    float best = 1e9f, px = 54, py = 47;
    for (int i = 1; i <= 32; i++) {
        const float t = float(i) / 32, u = 1 - t;
        const float nx = u * u * 54 + 2 * u * t * 64 + t * t * 74;
        const float ny = u * u * 47 + 2 * u * t * 55 + t * t * 47;
        const float dx = nx - px, dy = ny - py;
        const float along =
            std::clamp(((x - px) * dx + (y - py) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        best = std::min(best, std::hypot(x - (px + along * dx), y - (py + along * dy)));
        px = nx;
        py = ny;
    }
    return best;
}

// The icon's colour at one point, painted from the back to the front.
colour icon_at(float x, float y) {
    constexpr colour edge = rgb(0x6E6656);
    colour c = {0, 0, 0, 0};
    // The case, its light falling from the top left, and its outline.
    float d = rounded_rect(x, y, 26, 6, 76, 104, 8);
    if (d <= 0) {
        const float t = std::clamp(((x - 26) / 76 + (y - 6) / 104) / 2, 0.0f, 1.0f);
        const colour from = rgb(0xF2ECDC), to = rgb(0xCFC6AE);
        c = {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
             from.b + (to.b - from.b) * t, 1};
    }
    if (std::fabs(d) <= 1.5f) c = edge;
    // The foot.
    d = rounded_rect(x, y, 30, 108, 68, 14, 3);
    if (d <= 0) c = rgb(0xBDB49C);
    if (std::fabs(d) <= 1.5f) c = edge;
    // The bezel, the screen and its face.
    if (rounded_rect(x, y, 35, 15, 58, 50, 5) <= 0) c = rgb(0x8F8772);
    if (rounded_rect(x, y, 40, 20, 48, 40, 3) <= 0) c = rgb(0xEEF3EE);
    if (rounded_rect(x, y, 54, 30, 4, 9, 0) <= 0 || rounded_rect(x, y, 70, 30, 4, 9, 0) <= 0 ||
        smile(x, y) <= 1.5f)
        c = rgb(0x111111);
    // The floppy slot and the badge.
    if (rounded_rect(x, y, 58, 80, 28, 4, 2) <= 0) c = rgb(0x3B372F);
    if (rounded_rect(x, y, 38, 92, 8, 8, 2) <= 0) c = rgb(0xC0392B);
    return c;
}

} // namespace

void window_icon_pixels(uint32_t argb[window_icon_size * window_icon_size]) {
    constexpr int samples = 4;
    constexpr float unit = 128.0f / window_icon_size;
    for (int py = 0; py < window_icon_size; py++)
        for (int px = 0; px < window_icon_size; px++) {
            // Colours averaged by their coverage, as over a clear background.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; sy++)
                for (int sx = 0; sx < samples; sx++) {
                    const colour c = icon_at((px + (sx + 0.5f) / samples) * unit,
                                             (py + (sy + 0.5f) / samples) * unit);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            const auto channel = [a](float sum) {
                return a > 0 ? uint32_t(std::lround(sum / a)) : 0u;
            };
            const uint32_t alpha = uint32_t(std::lround(a * 255 / (samples * samples)));
            argb[py * window_icon_size + px] =
                alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
        }
}
