// The host input the front end hands over to the tick work: every key and
// button transition, in the order the host saw them, through a bounded
// queue with one producer (the front end's thread) and one consumer (the
// tick work on the CPU thread); the pointer's position, which is sampled;
// the floppy request; and the typing of a text as keystrokes.
//
// Transitions reach the Macintosh only while the front end says its input
// goes there (the pointer over the screen, the window with the keyboard
// focus, the Macintosh system started). What happens while it does not is
// dropped, and when it stops, every key and the button the Macintosh holds
// down are released, so that nothing stays down there while the user is
// elsewhere. A release counts only for a press that went through.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Pointer position in Macintosh screen coordinates, sampled by the tick work.
extern std::atomic<int32_t> mouse_x, mouse_y;
// Set by "Mount Floppy Disk"; the tick work reads and clears it.
extern std::atomic<int32_t> disk_inserted;

// Whether the Macintosh system runs (its warm-start marker is set), as the
// CPU thread last saw it at a tick or a reset: the front end asks this
// rather than read the Macintosh's memory while the 68000 writes it.
bool mac_system_running();
void note_mac_system_running(bool running);

// One transition: a host key (the codes key_map is indexed by, 0..127) or
// the button, going down or up.
struct input_event {
    uint8_t key;
    bool down;
    bool operator==(const input_event &) const = default;
};
constexpr uint8_t input_button = 0xFF; // the key field of a button transition

constexpr int input_queue_size = 256;

// ---- the front end's thread ----

// Whether transitions go to the Macintosh from now on. Turning it off
// queues the release of every key and of the button the Macintosh holds.
void set_input_delivery(bool on);
bool input_delivery();
// The host keyboard and the host's button (any of them: the Macintosh has
// one). Dropped while delivery is off or a text is being typed, and when
// the queue has no room (a press; said once on standard error and counted).
// A release is queued only when its press was, and always finds room: the
// queue keeps a place for the release of every key held.
void host_key_transition(int key, bool down);
void host_button_transition(bool down);
// Queues the release of every key the Macintosh holds (not the button).
void release_held_keys();
// Presses refused for want of room since the start.
uint64_t input_presses_dropped();

// ---- typing a text (Paste as Keystrokes) ----

// The key that types a character on a US keyboard, and whether Shift goes
// with it: letters, digits, punctuation and space; '\n' is Return, '\t' Tab.
// False for any other character.
bool keystroke_for(char32_t c, int &host_key, bool &shift);
// Starts typing a UTF-8 text (a CR LF pair, or a lone CR, is one Return).
// What cannot be typed is skipped and counted in skipped. False, doing
// nothing, while another text is being typed.
bool begin_typing(const std::string &utf8, int &skipped);
// Each tick: the next character's keystrokes, once the queue is empty, so
// that the Macintosh gets one character a tick at most and the host's
// button is never far behind; ends the typing after the last one.
void feed_typing();
void stop_typing();
bool typing();
// Characters typed so far and in all, of the text last begun.
int characters_typed();
int characters_to_type();

// ---- the CPU thread ----

// Up to max transitions, the oldest first, of those queued when it is
// called; returns how many.
int take_input_events(input_event *out, int max);

// No thread may run: an empty queue, nothing held (here nor as the tick
// work told the Macintosh), delivery off, no text being typed, the counts
// at 0, the system not running.
void reset_host_input();
