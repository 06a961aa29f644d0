// The host input the front end hands over to the tick work: the queue of
// transitions with what the Macintosh holds down, and the typing of a text.
#include "macservices/host_input.h"

#include <algorithm>
#include <vector>

#include "macservices/macservices.h"
#include "platform/diagnostics.h"

std::atomic<int32_t> mouse_x, mouse_y;
std::atomic<int32_t> disk_inserted;

namespace {

std::atomic<bool> system_running;

// The ring: the producer writes a slot, then moves the tail on (release);
// the consumer reads the slots below the tail (acquire), then moves the head
// on. Both counters run free; their difference is the number queued.
input_event slots[input_queue_size];
std::atomic<uint32_t> queue_head, queue_tail;

// The front end's side: what the Macintosh has been sent down and not yet
// up. Every held key and the held button has a slot kept for its release.
bool key_held[128];
int keys_held;
bool button_held;
bool delivering;
uint64_t presses_dropped;
bool told_dropped;

int queued() {
    return int(queue_tail.load(std::memory_order_relaxed) -
               queue_head.load(std::memory_order_acquire));
}

void append(input_event e) {
    const uint32_t tail = queue_tail.load(std::memory_order_relaxed);
    slots[tail % input_queue_size] = e;
    queue_tail.store(tail + 1, std::memory_order_release);
}

// Room for a press and, after it, for the release of everything then held.
bool room_for_presses(int presses) {
    const int kept = keys_held + (button_held ? 1 : 0);
    return input_queue_size - queued() >= kept + 2 * presses;
}

void drop_press() {
    presses_dropped++;
    if (told_dropped) return;
    told_dropped = true;
    diag_print(diag_err, "The Macintosh is not taking its input: key presses and clicks are "
                         "dropped while its input queue is full.\n");
}

void press_key(int key) {
    if (key_held[key]) return; // a second press without a release is no transition
    if (!room_for_presses(1)) return drop_press();
    append({uint8_t(key), true});
    key_held[key] = true;
    keys_held++;
}

void release_key(int key) {
    if (!key_held[key]) return;
    append({uint8_t(key), false});
    key_held[key] = false;
    keys_held--;
}

void release_button() {
    if (!button_held) return;
    append({input_button, false});
    button_held = false;
}

// ---- typing ----

struct keystroke {
    uint8_t key;
    bool shift;
};

// Left Shift among the host keys.
constexpr int shift_key = 0x4B;

std::vector<keystroke> strokes; // the typable characters of the text
size_t next_stroke;
bool is_typing;

// The ADB key of a printable ASCII character on a US keyboard (0x20..0x7E),
// and Shift with it.
struct us_key {
    uint8_t adb;
    bool shift;
};
// clang-format off
constexpr us_key us_layout[95] = {
    {0x31, false}, {0x12, true},  {0x27, true},  {0x14, true},  // space ! " #
    {0x15, true},  {0x17, true},  {0x1A, true},  {0x27, false}, // $ % & '
    {0x19, true},  {0x1D, true},  {0x1C, true},  {0x18, true},  // ( ) * +
    {0x2B, false}, {0x1B, false}, {0x2F, false}, {0x2C, false}, // , - . /
    {0x1D, false}, {0x12, false}, {0x13, false}, {0x14, false}, // 0 1 2 3
    {0x15, false}, {0x17, false}, {0x16, false}, {0x1A, false}, // 4 5 6 7
    {0x1C, false}, {0x19, false}, {0x29, true},  {0x29, false}, // 8 9 : ;
    {0x2B, true},  {0x18, false}, {0x2F, true},  {0x2C, true},  // < = > ?
    {0x13, true},                                               // @
    {0x00, true},  {0x0B, true},  {0x08, true},  {0x02, true},  // A B C D
    {0x0E, true},  {0x03, true},  {0x05, true},  {0x04, true},  // E F G H
    {0x22, true},  {0x26, true},  {0x28, true},  {0x25, true},  // I J K L
    {0x2E, true},  {0x2D, true},  {0x1F, true},  {0x23, true},  // M N O P
    {0x0C, true},  {0x0F, true},  {0x01, true},  {0x11, true},  // Q R S T
    {0x20, true},  {0x09, true},  {0x0D, true},  {0x07, true},  // U V W X
    {0x10, true},  {0x06, true},                                // Y Z
    {0x21, false}, {0x2A, false}, {0x1E, false}, {0x16, true},  // [ \ ] ^
    {0x1B, true},  {0x32, false},                               // _ `
    {0x00, false}, {0x0B, false}, {0x08, false}, {0x02, false}, // a b c d
    {0x0E, false}, {0x03, false}, {0x05, false}, {0x04, false}, // e f g h
    {0x22, false}, {0x26, false}, {0x28, false}, {0x25, false}, // i j k l
    {0x2E, false}, {0x2D, false}, {0x1F, false}, {0x23, false}, // m n o p
    {0x0C, false}, {0x0F, false}, {0x01, false}, {0x11, false}, // q r s t
    {0x20, false}, {0x09, false}, {0x0D, false}, {0x07, false}, // u v w x
    {0x10, false}, {0x06, false},                               // y z
    {0x21, true},  {0x2A, true},  {0x1E, true},  {0x32, true},  // { | } ~
};
// clang-format on
constexpr uint8_t adb_return = 0x24, adb_tab = 0x30;

// The first host key that key_map sends as this ADB key.
int host_key_for(uint8_t adb) {
    for (int k = 0; k < 128; k++)
        if (key_map[k] == adb) return k;
    return -1;
}

// Code points of a UTF-8 text; a byte that starts no valid sequence is one
// code point of its own that nothing types.
std::u32string decode_utf8(const std::string &s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        const int length = b < 0x80         ? 1
                           : (b >> 5) == 6  ? 2
                           : (b >> 4) == 14 ? 3
                           : (b >> 3) == 30 ? 4
                                            : 0;
        bool valid = length > 0 && s.size() - i >= size_t(length);
        char32_t c = length == 1 ? b : length ? char32_t(b & (0x7F >> length)) : 0;
        for (int j = 1; valid && j < length; j++) {
            const uint8_t next = uint8_t(s[i + size_t(j)]);
            valid = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(0xFFFD);
            i++;
            continue;
        }
        out.push_back(c);
        i += size_t(length);
    }
    return out;
}

} // namespace

bool mac_system_running() {
    return system_running.load(std::memory_order_relaxed);
}

void note_mac_system_running(bool running) {
    system_running.store(running, std::memory_order_relaxed);
}

void set_input_delivery(bool on) {
    if (delivering && !on) {
        release_held_keys();
        release_button();
    }
    delivering = on;
}

bool input_delivery() {
    return delivering;
}

void host_key_transition(int key, bool down) {
    if (key < 0 || key >= 128) return;
    if (!down) return release_key(key);
    if (delivering && !is_typing) press_key(key);
}

void host_button_transition(bool down) {
    if (!down) return release_button();
    if (!delivering || button_held) return;
    if (!room_for_presses(1)) return drop_press();
    append({input_button, true});
    button_held = true;
}

void release_held_keys() {
    for (int k = 0; k < 128; k++)
        release_key(k);
}

uint64_t input_presses_dropped() {
    return presses_dropped;
}

bool keystroke_for(char32_t c, int &host_key, bool &shift) {
    uint8_t adb;
    shift = false;
    if (c == '\n') {
        adb = adb_return;
    } else if (c == '\t') {
        adb = adb_tab;
    } else if (c >= 0x20 && c <= 0x7E) {
        adb = us_layout[c - 0x20].adb;
        shift = us_layout[c - 0x20].shift;
    } else {
        return false;
    }
    host_key = host_key_for(adb);
    return host_key >= 0;
}

bool begin_typing(const std::string &utf8, int &skipped) {
    skipped = 0;
    if (is_typing) return false;
    strokes.clear();
    next_stroke = 0;
    const std::u32string text = decode_utf8(utf8);
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue; // CR LF: the LF types it
            c = '\n';
        }
        int key;
        bool shift;
        if (keystroke_for(c, key, shift))
            strokes.push_back({uint8_t(key), shift});
        else
            skipped++;
    }
    // The keyboard is the text's until it is typed: what the user holds
    // down (the modifiers of the shortcut that asked for it) comes up.
    release_held_keys();
    is_typing = !strokes.empty();
    return true;
}

void feed_typing() {
    if (!is_typing || queued() != 0) return;
    const keystroke s = strokes[next_stroke];
    if (!room_for_presses(s.shift ? 2 : 1)) return;
    if (s.shift) press_key(shift_key);
    press_key(s.key);
    release_key(s.key);
    if (s.shift) release_key(shift_key);
    if (++next_stroke == strokes.size()) is_typing = false;
}

void stop_typing() {
    is_typing = false;
}

bool typing() {
    return is_typing;
}

int characters_typed() {
    return int(next_stroke);
}

int characters_to_type() {
    return int(strokes.size());
}

int take_input_events(input_event *out, int max) {
    const uint32_t head = queue_head.load(std::memory_order_relaxed);
    const uint32_t tail = queue_tail.load(std::memory_order_acquire);
    const int n = std::min(max, int(tail - head));
    for (int i = 0; i < n; i++)
        out[i] = slots[(head + uint32_t(i)) % input_queue_size];
    queue_head.store(head + uint32_t(std::max(n, 0)), std::memory_order_release);
    return std::max(n, 0);
}

void reset_host_input() {
    queue_head = 0;
    queue_tail = 0;
    std::fill(std::begin(key_held), std::end(key_held), false);
    keys_held = 0;
    button_held = false;
    delivering = false;
    presses_dropped = 0;
    told_dropped = false;
    strokes.clear();
    next_stroke = 0;
    is_typing = false;
    mouse_x = 0;
    mouse_y = 0;
    disk_inserted = 0;
    system_running = false;
    std::fill(std::begin(prev_key_states), std::end(prev_key_states), uint8_t(0));
    prev_mouse_button = 0;
}
