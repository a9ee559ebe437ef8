// The control socket: a local socket through which an outside tool (tools/dev/tarnctl.py) sends
// text lines to the running program and reads the replies. A thread of its own serves up to eight
// clients side by side without ever waiting on one, answers "loop" itself and hands every other
// line to the main loop, which runs it between frames in tarn_debugd_poll. Only the user who runs the program may talk to it: the Unix
// socket lives in a private 0700 directory with mode 0600 and each peer's uid is checked; the TCP
// form listens on 127.0.0.1 only and asks for a random token first, within two seconds. A client
// whose unread replies pass 64 KiB is dropped; refusals are logged at most once in ten seconds.
// One socket a process.
#pragma once
#include <cstddef>
#include <cstdint>

// Runs one console line and writes its reply lines (newline-separated) into reply.
typedef int (*tarn_debugd_handler)(void *user, const char *line, char *reply, size_t size);
// Runs a Lua chunk in the given state and writes its results into reply.
typedef void (*tarn_debugd_lua_runner)(void *lua, const char *chunk, char *reply, size_t size);

enum {
    TARN_DEBUGD_REPLY_BYTES = 4096,
    TARN_DEBUGD_PATH_MAX = 103,
    TARN_DEBUGD_CLIENTS = 8,
    TARN_DEBUGD_TOKEN_MS = 2000,
    TARN_DEBUGD_OUT_BYTES = 65536,
};

// Starts the socket unless it was started already (a second call answers what the first did). A
// port of 1024..65535 listens on 127.0.0.1 at that port and writes the token file; any other value
// makes a Unix socket "tarn_a_wimble-<pid>.sock". 1 when the socket listens.
int tarn_debugd_start_socket(int port);
// The Unix socket's path, the token file's path (TCP), or "" when there is none.
const char *tarn_debugd_socket_path(void);
const char *tarn_debugd_token_path(void);
// Removes the socket, token file and private directory (also done at exit).
void tarn_debugd_remove_files(void);

// Called once a frame on the main thread; never blocks. A "lua " line runs through run_lua with
// the Lua state ("no Lua state" without one), any other line through the handler.
void tarn_debugd_poll(void *lua, tarn_debugd_lua_runner run_lua, tarn_debugd_handler handler, void *user);

// The loop state that "loop" reports: one iteration of the main loop in the named phase (a
// string that lives for the run), and one frame wait (microseconds of the monotonic clock).
void tarn_debugd_loop_mark(const char *phase);
void tarn_debugd_wait_mark(uint64_t now_us, uint64_t deadline_us, uint64_t period_us);

// For tests: how the uid of a connected Unix peer is found (null: SO_PEERCRED), so that the check
// can be shown a foreign uid.
void tarn_debugd_set_peer_uid_probe(long (*probe)(int fd));
