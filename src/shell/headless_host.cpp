// The emulator without a window, for tests, benchmarks and machines without a
// display: its loop is a wait on the message queue, its frame work the part
// that needs no screen, its alerts lines on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/message_queue.h"
#include "shell/emulator.h"
#include "shell/front_end.h"

namespace {

class headless_host : public front_end {
  public:
    void run_loop() override {
        uint32_t code;
        while (messages.take(code, -1))
            if (!handle_message(code)) return;
    }
    void post_message(uint32_t code) override { messages.post(code); }
    void frame_hook() override {
        messages.remove_all(MSG_REDRAW); // backlogged ticks are dropped
        raise_tick_interrupts();
    }
    void alert(const char *text) override { diag_printf(diag_err, "%s\n", text); }

  private:
    message_queue messages;
};

} // namespace

bool headless_requested() {
    const char *h = std::getenv("KESTROVA_HEADLESS");
    if (h && std::strcmp(h, "1") == 0) return true;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return !(display && *display) && !(wayland && *wayland);
}

int run_headless() {
    headless_host host;
    return run_emulator(host);
}
