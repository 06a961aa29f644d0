// A queue of 32-bit message codes: posted from any thread, taken in order by
// the one thread that runs a front end's loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// Message codes are four characters, as the window's menus post them.
constexpr uint32_t four_cc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
           uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

class message_queue {
  public:
    void post(uint32_t code);
    // Waits up to timeout_us microseconds for a message (forever when
    // negative); false when none came.
    bool take(uint32_t &code, int64_t timeout_us);
    // Without waiting.
    bool try_take(uint32_t &code);
    // Takes every queued message of this code out; returns how many.
    int remove_all(uint32_t code);

  private:
    std::mutex lock;
    std::condition_variable posted;
    std::deque<uint32_t> codes;
};
