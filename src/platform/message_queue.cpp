/*
 * Posting threads append under one mutex and signal after releasing it, while the taker sleeps on
 * the condition until the deque holds a code.
 */
#include "platform/message_queue.h"

#include <algorithm>
#include <chrono>

void message_queue::post(uint32_t code) {
    {
        std::lock_guard<std::mutex> hold(lock);
        codes.push_back(code);
    }
    posted.notify_one();
}

bool message_queue::take(uint32_t &code, int64_t timeout_us) {
    std::unique_lock<std::mutex> hold(lock);
    const auto ready = [this] { return !codes.empty(); };
    // The predicate is tested before sleeping and after each wake-up, so a spurious wake-up or a
    // code already withdrawn by remove_all does not end the wait.
    if (timeout_us < 0)
        posted.wait(hold, ready);
    else if (!posted.wait_for(hold, std::chrono::microseconds(timeout_us), ready))
        return false;
    code = codes.front();
    codes.pop_front();
    return true;
}

bool message_queue::try_take(uint32_t &code) {
    return take(code, 0);
}

int message_queue::remove_all(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock);
    const auto before = codes.size();
    codes.erase(std::remove(codes.begin(), codes.end(), code), codes.end());
    return int(before - codes.size());
}
