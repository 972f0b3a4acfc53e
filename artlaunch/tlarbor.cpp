// The launcher's run, from the notices to the clean-up.
#include <array>
#include <string>

#include "artlaunch/artlaunch.h"
#include "artlaunch/assets.h"
#include "artlaunch/graf.h"
#include "artlaunch/runtime.h"
#include "artlaunch/screen.h"
#include "pc/api.h"

namespace artlaunch {

namespace {

constexpr const char* WORK_DIR = "sample";
constexpr const char* CAPTURE_FILE = "a";
constexpr const char* PLAYER_FILE = "play.exe";
constexpr const char* FLC_FILE = "flc.flc";
constexpr const char* ANSI_FILE = "ansi.ans";

constexpr std::uint16_t SCREEN_WIDTH = 320, SCREEN_HEIGHT = 200;
constexpr std::uint16_t SCREEN_SEGMENT = 0xA000;

// A stop unwinds to run_artlaunch with its exit code.
struct Stop {
    std::uint8_t code;
};

// What this run has made and opened, so that a stop removes that and nothing else.
std::string start_dir;
bool made_work_dir = false;
std::array<Stream*, 4> open_streams{};
std::array<const char*, 3> made_files{};

[[noreturn]] void stop(const std::string& cause, std::uint8_t code) {
    print("Stopped: " + cause + "\n");
    throw Stop{code};
}

void forget_stream(Stream* s) {
    for (Stream*& open : open_streams)
        if (open == s) open = nullptr;
}

Stream* remember(Stream* s) {
    for (Stream*& open : open_streams) {
        if (!open) {
            open = s;
            break;
        }
    }
    return s;
}

// Closes a stream; `written` names the extracted file whose last bytes go out now.
void close(Stream* s, const char* written) {
    forget_stream(s);
    if (!stream_close(s) && written)
        stop(std::string(written) + " cannot be written (disk full?).", EXIT_WRITE);
}

void clean_up_made() {
    for (Stream*& s : open_streams) {
        if (s) stream_close(s);
        s = nullptr;
    }
    for (const char*& name : made_files) {
        if (name) delete_file(name);
        name = nullptr;
    }
    if (made_work_dir) {
        change_dir(start_dir);
        remove_dir(WORK_DIR);
        made_work_dir = false;
    }
}

Stream* create(const char* name) {
    Stream* s = stream_create(name);
    if (!s) stop(std::string(name) + " cannot be created in the work directory.", EXIT_WRITE);
    for (const char*& made : made_files) {
        if (!made) {
            made = name;
            break;
        }
    }
    return remember(s);
}

void seek_back(Stream* ourprog, std::uint32_t distance) {
    if (!stream_seek_end(ourprog, distance))
        stop("the program's own file is too short to hold the artwork.", EXIT_OWN_FILE);
}

// Each byte: the two results tested, the 32-bit count stepped and compared (the stream
// calls charge themselves).
void copy(Stream* from, Stream* to, std::uint32_t size, const char* name) {
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(std::uint64_t{size} *
               (2 * (c.reg + c.branch_not_taken) + 4 * c.reg + c.branch_taken));
    for (std::uint32_t i = 0; i < size; ++i) {
        int buffer = stream_getc(from);
        if (buffer == END_OF_FILE) stop("the program's own file cannot be read.", EXIT_OWN_FILE);
        if (!stream_putc(static_cast<std::uint8_t>(buffer), to))
            stop(std::string(name) + " cannot be written (disk full?).", EXIT_WRITE);
    }
}

void make_work_dir() {
    start_dir = current_dir();
    if (!make_dir(WORK_DIR)) {
        if (exists(WORK_DIR))
            stop("a file or directory named sample is in the way.", EXIT_WORK_DIR);
        stop("the work directory sample cannot be made here.", EXIT_WORK_DIR);
    }
    made_work_dir = true;
    if (!change_dir(WORK_DIR)) stop("the work directory sample cannot be entered.", EXIT_WORK_DIR);
}

// Mode 13h with the logo until a key, faded out, and text mode again.
void logo_path() {
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    setpalette(0, image_segment(IMAGE_TLPAL), 0, 256);
    pc::copy_to(SCREEN_SEGMENT, 0, pc::conventional(image_segment(IMAGE_TLBMP), 0, sizeof tlbmp),
                SCREEN_WIDTH * SCREEN_HEIGHT);
    read_key();
    fadeout();
    r = {};
    r.ax = 0x0003;
    pc::intr(0x10, r);
}

void run() {
    const std::uint32_t playsize = PLAYER_FILE_BYTES;
    const std::uint32_t flcsize = FLC_FILE_BYTES;
    const std::uint32_t anssize = ANSI_FILE_BYTES;

    ctrlbrk(ctrlb);
    print("Please wait.....Determining Computer System Configuration...\n");
    print("Lame Systems : If Not Enough memory..you may remove some TSR's to free some mem.\n");

    Stream* ourprog = stream_open(program_path());
    if (!ourprog) stop("the program's own file cannot be opened.", EXIT_OWN_FILE);
    remember(ourprog);
    seek_back(ourprog, flcsize + anssize + playsize);  // nothing is made for a short file

    make_work_dir();
    Stream* player = create(PLAYER_FILE);
    seek_back(ourprog, playsize);
    copy(ourprog, player, playsize, PLAYER_FILE);

    seek_back(ourprog, flcsize + anssize + playsize);
    Stream* flc = create(FLC_FILE);
    copy(ourprog, flc, flcsize, FLC_FILE);
    print("Have patients dude... Just a little more buddy....\n");
    Stream* ans = create(ANSI_FILE);
    copy(ourprog, ans, anssize, ANSI_FILE);

    close(flc, FLC_FILE);
    close(player, PLAYER_FILE);
    close(ourprog, nullptr);
    close(ans, ANSI_FILE);

    print("\nWhat would you like to view the artwork in dude? ");
    print("\na. 640x480x256");
    print("\nb. the other mode...blah...\n_");
    std::uint8_t ch = read_key();
    print("Thank you for your patients dude.......... Hope you Enjoy it!!\n");
    delay(200);
    fadeout();

    bool capture_was_there = true;  // the logo road makes no capture file, so deletes none
    if (ch == 'a' || ch == 'A') {
        capture_was_there = exists(CAPTURE_FILE);
        run_command("play flc.flc >a");
    } else {
        logo_path();
    }
    run_command("type ansi.ans");

    // The clean-up: the three files, the player's output when this run made it, the
    // directory.
    for (const char*& name : made_files) {
        delete_file(name);
        name = nullptr;
    }
    if (!capture_was_there && exists(CAPTURE_FILE)) delete_file(CAPTURE_FILE);
    change_dir(start_dir);
    remove_dir(WORK_DIR);
    made_work_dir = false;
}

}  // namespace

int ctrlb() {
    print("STOP PRESSING CTRL-BREAK\n");
    return 1;
}

void reset_artlaunch() {
    reset_runtime();
    start_dir.clear();
    made_work_dir = false;
    open_streams = {};
    made_files = {};
}

void run_artlaunch() {
    reset_artlaunch();
    start_runtime();
    try {
        run();
    } catch (const Stop& stop) {
        clean_up_made();
        exit_program(stop.code);
    }
}

}  // namespace artlaunch
