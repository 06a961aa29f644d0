#include <pthread.h>

#include "platform/platform.h"

host_thread spawn_thread(const char *name, std::function<void()> body) {
    host_thread t;
    t.thread = std::thread(std::move(body));
    // Linux limits thread names to 15 characters.
    char short_name[16] = {};
    for (int i = 0; i < 15 && name[i]; i++)
        short_name[i] = name[i];
    pthread_setname_np(t.thread.native_handle(), short_name);
    return t;
}
