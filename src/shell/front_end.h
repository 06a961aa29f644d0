// The seam between the emulator and the host front end (the window, or the
// headless host). The start-up and shutdown sequence is written once, in
// run_emulator; a front end only supplies what differs between hosts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_queue.h"

// The messages every front end handles (platform/message_queue.h: four_cc).
constexpr uint32_t MSG_ABOUT = four_cc("_ABR");
constexpr uint32_t MSG_QUIT = four_cc("_QRQ");
constexpr uint32_t MSG_MOUNT_FLOPPY = four_cc("flop");
constexpr uint32_t MSG_DEBUGGER = four_cc("dbug");
constexpr uint32_t MSG_REDRAW = four_cc("draw");
// The programmer's interrupt switch, and the restart itself (after the
// window has asked).
constexpr uint32_t MSG_INTERRUPT = four_cc("nmi7");
constexpr uint32_t MSG_RESTART = four_cc("rstn");

class front_end {
  public:
    virtual ~front_end() = default;

    // Builds what the host shows before the emulator exists (the window and
    // its menu); false when that fails.
    virtual bool open() { return true; }
    // After init_emulator, before the emulator threads start: the screen,
    // the bitmap and the view.
    virtual void show() {}
    // The host's message loop, on the main thread: hands every posted
    // message to handle_message in order, and returns once that says quit.
    virtual void run_loop() = 0;
    // Queues a message for the loop; from any thread.
    virtual void post_message(uint32_t code) = 0;
    // The 60 Hz frame work, on the loop's thread (MSG_REDRAW).
    virtual void frame_hook() = 0;
    // Whether quitting may go ahead (the window may ask the user); on the
    // loop's thread.
    virtual bool quit_requested() { return true; }
    // A modal alert with one button. Blocks only the calling thread; the
    // host keeps drawing and taking events.
    virtual void alert(const char *text) = 0;
    // The machine's sound, on the loop's thread. open_audio comes once the
    // emulator is built, before its threads start; then queue_samples hands
    // over one frame a tick (370 samples at 22,254.5 Hz, signed 16-bit), and
    // pause_audio(true) says that none will come for a while (the machine is
    // held), pause_audio(false) that they come again. A host without sound
    // (the headless one) plays nothing.
    virtual void open_audio() {}
    virtual void queue_samples(const int16_t *, int) {}
    virtual void pause_audio(bool) {}
    // After exit_emulator: the host lets go of its window.
    virtual void close() {}
    // Whether alert shows in a window (else it is a line on standard error,
    // which the shell then need not repeat).
    virtual bool alerts_in_window() const { return false; }
    // After the machine has stopped: an alert that the user must see, shown
    // until dismissed (a window opens for it if it is not open yet).
    virtual void show_last_alert(const std::string &) {}
    // A start that cannot go on: its reason in a window of its own, when one
    // can be opened (else standard error's lines are all there is).
    virtual void show_start_failure(const std::string &) {}
    // After restart_emulator, on the loop's thread.
    virtual void machine_restarted() {}

  protected:
    // What every front end does with a message; false for the quit.
    bool handle_message(uint32_t code);
};

// The front end of this run, for the emulator threads and the services that
// post to it or show an alert (null outside run_emulator).
front_end *current_front_end();

// The whole life of the emulator on a front end: the stop signals, start-up,
// both emulator threads, the loop, and the shutdown. Returns the exit status.
int run_emulator(front_end &host);
