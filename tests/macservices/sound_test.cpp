// The VIA's ports A and B as the sound device sees their lines (the output
// registers through the data-direction registers), what reads of them give,
// and the frames the device makes of the RAM buffers.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "macservices/sound.h"
#include "macservices/via.h"

namespace {

class Sound : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        reset_sound();
        // Each sample takes a word of the buffer, hence two bytes per sample. Zero is only a known
        // content here, not silence: the sound byte is centred on 0x80, so 0 is the lowest level.
        for (uint32_t i = 0; i < 2 * sound_frame_samples; i++) {
            write_byte(sound_main_buffer + i, 0);
            write_byte(sound_alternate_buffer + i, 0);
        }
    }
};

struct port_write {
    uint32_t addr;
    uint8_t value;
};

struct port_case {
    const char *name;
    std::vector<port_write> writes;
    uint8_t lines_a, lines_b;
};

// A line carries its output register's bit where the direction bit is 1 and reads high where it is
// 0. With register 0x03 and direction 0x0F, port A shows 0x03 | 0xF0 = 0xF3.
TEST_F(Sound, PortLinesFollowTheOutputRegistersThroughTheDirectionRegisters) {
    const port_case cases[] = {
        {"at power-on every line is an input, high", {}, 0xFF, 0xFF},
        {"an output register alone drives nothing",
         {{0xEFFFFE, 0x00}, {0xEFE1FE, 0x00}},
         0xFF,
         0xFF},
        {"outputs drive the register's bits, inputs stay high",
         {{0xEFFFFE, 0x03}, {0xEFE7FE, 0x0F}, {0xEFE1FE, 0x00}, {0xEFE5FE, 0x80}},
         0xF3,
         0x7F},
        {"a direction set first takes the later output write",
         {{0xEFE7FE, 0xFF}, {0xEFFFFE, 0x0A}},
         0x0A,
         0xFF},
        {"register 1 is port A's output register too (with the handshake)",
         {{0xEFE7FE, 0xFF}, {0xEFE3FE, 0x05}},
         0x05,
         0xFF},
        {"a line made an input again floats high",
         {{0xEFE5FE, 0xFF}, {0xEFE1FE, 0x00}, {0xEFE5FE, 0x7F}},
         0xFF,
         0x80},
        {"a mirror with a non-zero top byte reaches no register",
         {{0x01EFE7FE, 0xFF}, {0x01EFFFFE, 0x00}},
         0xFF,
         0xFF},
    };
    for (const port_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Directions and output registers outlast a case, so without this reset an earlier case's
        // outputs would show in the next one's lines.
        reset_via();
        for (const port_write &w : c.writes)
            write_byte(w.addr, w.value);
        EXPECT_EQ(sound_port_a.load(), c.lines_a);
        EXPECT_EQ(sound_port_b.load(), c.lines_b);
    }
}

TEST_F(Sound, PortRegistersReadAsZeroAndLeaveTheInterruptRegistersAlone) {
    // Non-zero values, so that a port write of 0xFF landing in either interrupt register would
    // change it and be noticed.
    via_ier = 0x02;
    via_ifr = 0x82;
    for (uint32_t addr : {0xEFE1FEu, 0xEFE3FEu, 0xEFE5FEu, 0xEFE7FEu, 0xEFFFFEu}) {
        write_byte(addr, 0xFF);
        EXPECT_EQ(read_byte(addr), 0u) << std::hex << addr;
        // A word access uses the byte at its address plus one, so it starts one below the
        // register.
        EXPECT_EQ(read_word(addr - 1), 0u) << std::hex << addr;
    }
    EXPECT_EQ(via_ier.load(), 0x02);
    EXPECT_EQ(via_ifr.load(), 0x82);
    // A word write reaches the register through its low byte's lane.
    reset_via();
    // The low byte 0xFF makes all of port A outputs; the next write's low byte 0x00 drives them
    // low. Had the high bytes been taken, the lines would stay at 0xFF.
    write_word(0xEFE7FD, 0x00FF);
    write_word(0xEFFFFD, 0xFF00);
    EXPECT_EQ(sound_port_a.load(), 0x00);
}

TEST_F(Sound, RESETLeavesThePortsAsTheyAre) {
    // Only bit 7 is an output and it is driven low, giving 0x7F. Ports put back to their power-on
    // state would show 0xFF instead.
    write_byte(0xEFE5FE, 0x80);
    write_byte(0xEFE1FE, 0x00);
    reset_hook();
    EXPECT_EQ(sound_port_b.load(), 0x7F);
}

struct frame_case {
    const char *name;
    uint8_t port_a, port_b; // the lines, all outputs
    bool silent;
    int16_t first, second; // the first two samples of the frame
};

// A sample is the word's high byte less 0x80, times the volume's factor: 0xC0 gives 64, and 64 *
// 256 at volume 7. Port A's bits 0 to 2 are the volume and bit 3 set selects the main buffer; port
// B's bit 7 high silences.
TEST_F(Sound, FrameIsTheSelectedBufferAtTheVolume) {
    // Main: 0xC0, 0x40, ...; alternate: 0x90, 0x80, ...; the low bytes are
    // not sound.
    for (int i = 0; i < sound_frame_samples; i++) {
        write_word(sound_main_buffer + 2 * uint32_t(i), i % 2 ? 0x40FF : 0xC011);
        write_word(sound_alternate_buffer + 2 * uint32_t(i), i % 2 ? 0x8077 : 0x9000);
    }
    const frame_case cases[] = {
        {"main buffer, volume 7: full scale", 0x0F, 0x00, false, 64 * 256, -64 * 256},
        {"main buffer, volume 3: 12 dB down", 0x0B, 0x00, false, 64 * 64, -64 * 64},
        {"main buffer, volume 0: 21 dB down, not silent", 0x08, 0x00, false, 64 * 23, -64 * 23},
        {"alternate buffer, volume 7", 0x07, 0x00, false, 16 * 256, 0},
        {"the off line silences", 0x0F, 0x80, false, 0, 0},
        {"a held machine is silent", 0x0F, 0x00, true, 0, 0},
        {"lines other than the page and volume change nothing", 0xF7, 0x7F, false, 16 * 256, 0},
    };
    // With every line an output, the port values in the table reach the lines unchanged.
    write_byte(0xEFE7FE, 0xFF);
    write_byte(0xEFE5FE, 0xFF);
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_byte(0xEFFFFE, c.port_a);
        write_byte(0xEFE1FE, c.port_b);
        int16_t frame[sound_frame_samples];
        sound_frame(frame, c.silent);
        EXPECT_EQ(frame[0], c.first);
        EXPECT_EQ(frame[1], c.second);
        // The last index matches the second sample only while the frame's sample count is even.
        EXPECT_EQ(frame[sound_frame_samples - 1], c.second);
    }
}

TEST_F(Sound, VolumeStepsAreThreeDecibelsAndTheExtremesFitSixteenBits) {
    for (int v = 1; v < 8; v++) {
        // Three decibels is a factor of about the square root of 2. The tolerance leaves room for
        // factors rounded to whole numbers, such as volume 0's 23 for 22.6.
        const double ratio = double(sound_volume_factor[v]) / sound_volume_factor[v - 1];
        EXPECT_NEAR(ratio, 1.4142, 0.03) << "volume " << v;
    }
    write_byte(0xEFE7FE, 0xFF);
    write_byte(0xEFE5FE, 0xFF);
    write_byte(0xEFFFFE, 0x0F);
    write_byte(0xEFE1FE, 0x00);
    // The extreme bytes at the largest factor: (0 - 128) * 256 is exactly the 16-bit minimum, and
    // (255 - 128) * 256 = 32512 stays below the maximum.
    write_word(sound_main_buffer, 0x0000);
    write_word(sound_main_buffer + 2, 0xFF00);
    int16_t frame[sound_frame_samples];
    sound_frame(frame, false);
    EXPECT_EQ(frame[0], -32768);
    EXPECT_EQ(frame[1], 127 * 256);
}

} // namespace
