// What the shell's front-end tests share: a front end whose messages go
// through a queue of its own, taken on the loop's thread as a window's loop
// takes them, and the small ROMs they run.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "shell/front_end.h"

class queued_front_end : public front_end {
  public:
    void run_loop() override { take_messages(); }
    void post_message(uint32_t code) override { messages.post(code); }

  protected:
    // Handles each message until the run ends; a loop left waiting 10 s
    // for one has hung.
    void take_messages() {
        uint32_t code;
        while (messages.take(code, 10 * 1000 * 1000))
            if (!handle_message(code)) return;
        ADD_FAILURE() << "no message for 10 s";
    }

    message_queue messages;
};

// A 512 KB ROM, in a file named after `name` and this process, whose reset
// vectors start the program `words` at $400008 with the stack at $3F0000.
inline std::string rom_with(const std::string &name, std::initializer_list<unsigned char> words) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
    std::vector<char> rom(512 * 1024, 0);
    const unsigned char vectors[] = {0x00, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x08};
    std::copy(std::begin(vectors), std::end(vectors), rom.begin());
    std::copy(words.begin(), words.end(), rom.begin() + 8);
    std::ofstream(path, std::ios::binary).write(rom.data(), std::streamsize(rom.size()));
    return path;
}
