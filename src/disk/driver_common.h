// What the ".Sony" and ".File" drivers share: the Macintosh parameter block
// and device control entry layouts, the traps they call, transfers between a
// host file and guest memory bounded to the guest's memory area, and the
// advisory lock that keeps two emulators from writing one disk.
#pragma once

#include <cstdint>

// ---- Macintosh I/O parameter block and device control entry ----

constexpr uint32_t PB_TRAP = 6;        // word; low byte 2 = _Read
constexpr uint32_t PB_DRIVE = 22;      // word
constexpr uint32_t PB_CODE = 26;       // word: control or status code
constexpr uint32_t PB_PARAM = 28;      // csParam
constexpr uint32_t PB_PARAM_LONG = 30; // csParam + 2
constexpr uint32_t PB_BUFFER = 32;     // long
constexpr uint32_t PB_COUNT = 36;      // long: requested
constexpr uint32_t PB_ACTUAL = 40;     // long: moved
constexpr uint32_t DCE_FLAGS = 4;      // word
constexpr uint32_t DCE_POSITION = 16;  // long
constexpr uint32_t DCE_STORAGE = 20;   // long

// ---- traps ----

constexpr uint16_t TRAP_NEW_PTR_SYS_CLEAR = 0xA71E;
constexpr uint16_t TRAP_ADD_DRIVE = 0xA04E;
constexpr uint16_t TRAP_POST_EVENT = 0xA02F;
constexpr uint16_t TRAP_BLOCK_MOVE = 0xA02E;
constexpr uint32_t DISK_INSERT_EVENT = 7;

// ---- result codes ----

constexpr int32_t CONTROL_ERR = -17;
constexpr int32_t STATUS_ERR = -18;
constexpr int32_t READ_ERR = -19;
constexpr int32_t WRITE_ERR = -20;
constexpr int32_t WRITE_PROTECTED = -44;
constexpr int32_t PARAM_ERR = -50;
constexpr int32_t NO_SUCH_DRIVE = -64;
constexpr int32_t NO_DISK = -65;
constexpr int32_t SEEK_ERR = -80;
constexpr int32_t MEM_FULL = -108;

// A new block in the system heap, cleared; 0 when the heap is full.
uint32_t new_system_ptr(uint32_t size);
// AddDrive for the drive queue element at element (driver refnum in the
// low word, drive number in the high word).
void add_drive(uint32_t drive_number, int16_t refnum, uint32_t element);
// Posts a disk-inserted event, which makes the Macintosh mount the drive.
void post_disk_inserted(uint32_t drive_number);

// Status 6, the format list: one entry of the block count and its
// attributes, or the parameter error when the caller offers no room.
int32_t status_format_list(uint32_t pb, uint32_t blocks, uint32_t attributes);
// Status 8: the drive's 22-byte status record into the parameter block.
void status_drive_record(uint32_t pb, uint32_t status_record);

// ---- Prime: reads and writes ----

// A Prime request as the Device Manager hands it to the driver: the
// parameter block at A0, the device control entry at A1.
struct prime_request {
    uint32_t pb, dce;
    uint32_t buffer, count; // guest memory and the bytes asked for
    uint32_t position;      // the byte offset on the disk
    bool reading;
};
// The request in A0 and A1, with the count moved set to 0 in its block.
prime_request begin_prime();
// The request's result: the count moved into the block, the position moved
// on by it; 0 when all of the count moved, else the read or write error.
int32_t end_prime(const prime_request &r, uint32_t moved);

// ---- transfers ----

// One Prime request: count bytes at file offset between the descriptor and
// guest memory at buffer. Only the bytes that have host memory behind them,
// inside the one area (RAM, ROM, scratch) that buffer lies in, move; a read
// never lands in ROM. Returns the number of bytes moved; a host failure
// stops the transfer where it happened.
uint32_t transfer(int fd, bool reading, uint32_t buffer, uint32_t count, uint64_t offset);

// The bytes from guest address addr to the end of its memory area, as far as
// a transfer of that direction may use them (0 when it may not use any).
uint32_t guest_area_left(uint32_t addr, bool writing_guest);

// ---- locking ----

enum class lock_state { held, busy, unsupported };

// An advisory lock on the whole file, tied to this open file (released when
// it is closed): exclusive for a writer, shared for a reader. A busy lock
// means another process (or another open of the same file) holds it.
lock_state lock_file(int fd, bool exclusive);
