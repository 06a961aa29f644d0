// The front ends' message queue: posts from several threads, taken by one,
// keep each poster's order; remove_all takes out one code only; an empty
// queue gives nothing without waiting.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/message_queue.h"

namespace {

// Drains the queue without waiting.
std::vector<uint32_t> queued(message_queue &q) {
    std::vector<uint32_t> codes;
    uint32_t code;
    while (q.try_take(code))
        codes.push_back(code);
    return codes;
}

TEST(MessageQueue, PostsFromSeveralThreadsKeepEachThreadsOrder) {
    constexpr uint32_t posters = 4, posts = 2000;
    message_queue q;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < posters; t++)
        threads.emplace_back([&q, t] {
            for (uint32_t i = 0; i < posts; i++)
                q.post(t << 16 | i);
        });
    // Taken while the posters still post; a lost message ends the wait
    // after ten seconds rather than never.
    std::vector<uint32_t> taken;
    uint32_t code = 0;
    while (taken.size() < posters * posts && q.take(code, 10'000'000))
        taken.push_back(code);
    for (auto &thread : threads)
        thread.join();
    ASSERT_EQ(taken.size(), posters * posts);
    uint32_t next[posters] = {}; // each poster's next number in turn
    for (uint32_t c : taken) {
        const uint32_t t = c >> 16;
        ASSERT_LT(t, posters) << "code " << c;
        ASSERT_EQ(c & 0xFFFF, next[t]) << "poster " << t;
        next[t]++;
    }
    EXPECT_TRUE(queued(q).empty());
}

TEST(MessageQueue, ATakeThatWaitsGetsAPostFromAnotherThread) {
    message_queue q;
    std::thread poster([&q] { q.post(7); });
    uint32_t code = 0;
    EXPECT_TRUE(q.take(code, -1));
    EXPECT_EQ(code, 7u);
    poster.join();
}

TEST(MessageQueue, RemoveAllTakesOutOneCodeAndSaysHowMany) {
    message_queue q;
    for (uint32_t code : {1u, 2u, 1u, 3u, 1u, 2u})
        q.post(code);
    EXPECT_EQ(q.remove_all(1), 3);
    EXPECT_EQ(q.remove_all(4), 0);
    EXPECT_EQ(queued(q), (std::vector<uint32_t>{2, 3, 2}));
    EXPECT_EQ(q.remove_all(2), 0);
}

TEST(MessageQueue, AnEmptyQueueGivesNothingAndLeavesTheCode) {
    message_queue q;
    uint32_t code = 99;
    EXPECT_FALSE(q.try_take(code));
    EXPECT_FALSE(q.take(code, 1000));
    EXPECT_EQ(code, 99u);
    q.post(5);
    EXPECT_TRUE(q.try_take(code));
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(q.try_take(code));
}

} // namespace
