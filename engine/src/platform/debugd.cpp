// The control socket. The socket thread owns the listening socket and the connected clients; the
// main thread owns the running of lines. They share one request slot under a mutex: each request
// gets a number, the socket thread gives the main loop up to 3 seconds for the reply of that
// number while it goes on serving the other clients, and a request the main loop did not take in
// time is withdrawn, so it never runs after its client was told the loop is not responding, and a
// reply that comes too late is dropped instead of being handed to the next request. The
// loop-state counters are atomics so that "loop" answers while the main loop is stuck. Replies go
// out with send(MSG_NOSIGNAL): a client that leaves mid-reply costs its connection, never the
// program.
#include "platform/debugd.h"

#include "util/core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

// Helpers of this file used before their definitions.
static void tarn_debugd_loop_state(char *out, size_t size);

namespace {

// The shared request slot. Allocated once and never freed: the detached socket thread may still
// wait on the condition variable while the program exits.
struct slot {
    std::mutex lock;
    std::condition_variable cond;
    char *pending = nullptr;  // the line not yet taken by the main loop
    uint64_t pending_id = 0;
    uint64_t waiting_id = 0;  // the request the socket thread still waits for (0 none)
    uint64_t done_id = 0;
    uint64_t next_id = 0;
    char reply[TARN_DEBUGD_REPLY_BYTES] = {};
};

slot *shared;
// The slot as the main loop's poll sees it: published once the socket thread can use it, so a
// poll running before or while the socket starts never reads a half-made pointer.
std::atomic<slot *> published{nullptr};
std::mutex start_lock;
int started, listening, made_dir;
char dir_path[256], sock_path[256], token_path[256];
char token_hex[33];
std::atomic<long (*)(int)> peer_probe{nullptr};

std::atomic<uint64_t> iterations, last_us, waits, wait_now, wait_deadline, wait_period;
std::atomic<const char *> phase_name{"start"};

constexpr const char *help_line = "commands: loop, dump (debuggable build), lua <chunk>, help, and the console's";

uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The runtime directory when it is this user's own private directory (not a symbolic link, mode
// 0700), else a fresh private directory under the temporary directory.
int choose_dir() {
    const char *x = getenv("XDG_RUNTIME_DIR");
    if (x && *x) {
        struct stat st {};
        if (lstat(x, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
            strlen(x) < sizeof dir_path) {
            snprintf(dir_path, sizeof dir_path, "%s", x);
            return 1;
        }
        tarn_log_at(TARN_LOG_WARN, "debugd: %s is not a private directory of this user; using one of its own\n", x);
    }
    const char *t = getenv("TMPDIR");
    char tmpl[sizeof dir_path];
    int n = snprintf(tmpl, sizeof tmpl, "%s/tarn_a_wimble-XXXXXX", t && t[0] == '/' ? t : "/tmp");
    if (n < 0 || static_cast<size_t>(n) >= sizeof tmpl || !mkdtemp(tmpl)) {
        tarn_log_at(TARN_LOG_WARN, "debugd: no control socket (no private directory: %s)\n", strerror(errno));
        return 0;
    }
    memcpy(dir_path, tmpl, sizeof dir_path);
    made_dir = 1;
    return 1;
}

void fail_log(const char *what) {
    tarn_log_at(TARN_LOG_WARN, "debugd: no control socket (%s: %s)\n", what, strerror(errno));
}

int open_unix() {
    int n = snprintf(sock_path, sizeof sock_path, "%s/tarn_a_wimble-%d.sock", dir_path, static_cast<int>(getpid()));
    if (n < 0 || n > TARN_DEBUGD_PATH_MAX) {
        tarn_log_at(TARN_LOG_WARN, "debugd: no control socket (the path %s is longer than %d characters)\n",
                    sock_path, TARN_DEBUGD_PATH_MAX);
        sock_path[0] = 0;
        return -1;
    }
    struct stat st {};
    if (lstat(sock_path, &st) == 0) {
        // Only a socket of our own left by an earlier run of this pid is ours to remove.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            tarn_log_at(TARN_LOG_WARN, "debugd: no control socket (%s is there and is not a socket of this user: kept)\n",
                        sock_path);
            sock_path[0] = 0;
            return -1;
        }
        unlink(sock_path);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail_log("socket");
        sock_path[0] = 0;
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, sock_path, strlen(sock_path) + 1);
    mode_t old = umask(077);
    int bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    umask(old);
    if (bound != 0 || chmod(sock_path, 0600) != 0 || listen(fd, 16) != 0) {
        fail_log(bound != 0 ? "bind" : "listen");
        if (bound == 0) unlink(sock_path);
        close(fd);
        sock_path[0] = 0;
        return -1;
    }
    return fd;
}

int write_token() {
    uint8_t raw[16];
    size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        got += static_cast<size_t>(n);
    }
    for (int i = 0; i < 16; i++) snprintf(token_hex + 2 * i, 3, "%02x", raw[i]);
    int n = snprintf(token_path, sizeof token_path, "%s/tarn_a_wimble-%d.token", dir_path, static_cast<int>(getpid()));
    if (n < 0 || static_cast<size_t>(n) >= sizeof token_path) return 0;
    struct stat st {};
    if (lstat(token_path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) unlink(token_path);
    int fd = open(token_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        token_path[0] = 0;
        return 0;
    }
    char text[40];
    int len = snprintf(text, sizeof text, "%s\n", token_hex);
    bool ok = write(fd, text, static_cast<size_t>(len)) == len;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(token_path);
        token_path[0] = 0;
    }
    return ok;
}

int open_tcp(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail_log("socket");
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        fail_log("bind");
        close(fd);
        return -1;
    }
    if (!write_token()) {
        fail_log("token file");
        close(fd);
        return -1;
    }
    return fd;
}

// ---- the clients ----
//
// The socket thread never waits on one client: every connection is non-blocking and the thread
// waits only in poll. Up to TARN_DEBUGD_CLIENTS clients are served side by side, one line of one
// client at a time through the main loop, in turn. A TCP client that has not given the token
// within TARN_DEBUGD_TOKEN_MS is dropped; a client whose unread replies pass TARN_DEBUGD_OUT_BYTES
// (it sends and never reads) is dropped; refusals are logged at most once in ten seconds, with the
// number passed over since.

constexpr int max_clients = TARN_DEBUGD_CLIENTS;
constexpr size_t in_bytes = TARN_DEBUGD_REPLY_BYTES;
constexpr uint64_t refusal_quiet_us = 10000000;

struct client {
    int fd = -1;
    bool trusted = false, skipping = false, closing = false, awaiting = false;
    uint64_t since_us = 0;  // when it connected
    uint64_t serial = 0;    // which connection this is, so a reply never reaches a later one
    char in[in_bytes];
    size_t held = 0;
    char *out = nullptr;  // replies not yet taken by the client
    size_t out_len = 0, out_sent = 0;
};

client clients[max_clients];

struct {
    uint64_t last_us = 0;
    int passed_over = 0;
    bool any = false;
} refusals;

// One line about a refused or dropped client, unless one was logged in the last ten seconds; the
// ones passed over are counted in the next line.
void refusal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void refusal(const char *fmt, ...) {
    uint64_t now = now_us();
    if (refusals.any && now - refusals.last_us < refusal_quiet_us) {
        refusals.passed_over++;
        return;
    }
    char text[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (refusals.passed_over)
        tarn_log_at(TARN_LOG_WARN, "debugd: %s (and %d more refused or dropped clients before it)\n", text,
                    refusals.passed_over);
    else
        tarn_log_at(TARN_LOG_WARN, "debugd: %s\n", text);
    refusals.any = true;
    refusals.last_us = now;
    refusals.passed_over = 0;
}

void drop(client &c) {
    if (c.fd >= 0) close(c.fd);
    free(c.out);
    c = client{};
}

// Queues text for the client; a client whose queue would pass the bound does not read and is
// dropped. 0 when it was dropped.
int queue(client &c, const char *text, size_t len) {
    if (c.out_len - c.out_sent + len > TARN_DEBUGD_OUT_BYTES) {
        refusal("dropped a client that does not read its replies");
        drop(c);
        return 0;
    }
    if (c.out_sent > 0) {
        memmove(c.out, c.out + c.out_sent, c.out_len - c.out_sent);
        c.out_len -= c.out_sent;
        c.out_sent = 0;
    }
    if (!c.out) c.out = static_cast<char *>(malloc(TARN_DEBUGD_OUT_BYTES));
    if (!c.out) {
        drop(c);
        return 0;
    }
    memcpy(c.out + c.out_len, text, len);
    c.out_len += len;
    return 1;
}

// A reply's lines and the closing ".".
int queue_reply(client &c, const char *reply) {
    size_t len = strlen(reply);
    if (len > 0 && !queue(c, reply, len)) return 0;
    if (len > 0 && reply[len - 1] != '\n' && !queue(c, "\n", 1)) return 0;
    return queue(c, ".\n", 2);
}

// Sends what the client will take now; 0 when it is gone.
int flush(client &c) {
    while (c.out_sent < c.out_len) {
        ssize_t n = send(c.fd, c.out + c.out_sent, c.out_len - c.out_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 1;
        if (n <= 0) return 0;
        c.out_sent += static_cast<size_t>(n);
    }
    c.out_len = c.out_sent = 0;
    return 1;
}

// The request handed to the main loop: the client it belongs to and when it is given up.
struct {
    int who = -1;
    uint64_t id = 0, deadline_us = 0, serial = 0;
} inflight;
uint64_t connections;

void submit(int who, const char *line) {
    std::lock_guard<std::mutex> lk(shared->lock);
    uint64_t id = ++shared->next_id;
    free(shared->pending);
    shared->pending = strdup(line);
    shared->pending_id = shared->pending ? id : 0;
    shared->waiting_id = id;
    inflight.who = who;
    inflight.id = id;
    inflight.deadline_us = now_us() + 3000000;
    inflight.serial = clients[who].serial;
    clients[who].awaiting = true;
}

// The reply of the request in flight when it came, or the loop's state once it is given up after
// 3 seconds: a request not yet taken is withdrawn, so it never runs after its client was told the
// loop is not responding, and the reply of one still running is dropped when it comes.
void collect() {
    if (inflight.who < 0) return;
    static char reply[TARN_DEBUGD_REPLY_BYTES + 600];
    {
        std::lock_guard<std::mutex> lk(shared->lock);
        if (shared->done_id == inflight.id) {
            snprintf(reply, sizeof reply, "%s", shared->reply);
            shared->waiting_id = 0;
        } else if (now_us() >= inflight.deadline_us) {
            shared->waiting_id = 0;
            if (shared->pending_id == inflight.id) {
                free(shared->pending);
                shared->pending = nullptr;
                shared->pending_id = 0;
                tarn_log_at(TARN_LOG_WARN, "debugd: request #%llu not taken within 3 s: withdrawn\n",
                            static_cast<unsigned long long>(inflight.id));
            } else {
                tarn_log_at(TARN_LOG_WARN, "debugd: request #%llu still running after 3 s: its reply will be dropped\n",
                            static_cast<unsigned long long>(inflight.id));
            }
            char state[512];
            tarn_debugd_loop_state(state, sizeof state);
            snprintf(reply, sizeof reply, "main loop not responding\n%s", state);
        } else {
            return;
        }
    }
    client &c = clients[inflight.who];
    inflight.who = -1;
    if (c.fd < 0 || c.serial != inflight.serial) return;  // it left while the request ran
    c.awaiting = false;
    queue_reply(c, reply);
}

bool token_matches(const char *line) {
    if (strncmp(line, "token ", 6) != 0 || strlen(line + 6) != 32) return false;
    unsigned diff = 0;
    for (int i = 0; i < 32; i++) diff |= static_cast<unsigned>(line[6 + i] ^ token_hex[i]);
    return diff == 0;
}

// One line of the client: answered here, or handed to the main loop when it is free. false when
// the line must wait for the main loop.
bool serve_line(int who, char *line) {
    client &c = clients[who];
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
    if (!c.trusted) {
        if (!token_matches(line)) {
            refusal("refused a TCP client without the token");
            queue_reply(c, "token refused");
            c.closing = true;
            return true;
        }
        c.trusted = true;
        queue_reply(c, "ok");
        return true;
    }
    static char reply[TARN_DEBUGD_REPLY_BYTES];
    if (strcmp(line, "loop") == 0) {
        tarn_debugd_loop_state(reply, sizeof reply);
    } else if (len == 0) {
        snprintf(reply, sizeof reply, "%s", help_line);
    } else {
        if (inflight.who >= 0) return false;
        submit(who, line);
        return true;
    }
    queue_reply(c, reply);
    return true;
}

// Serves the client's complete lines until one waits for the main loop.
void serve_lines(int who) {
    client &c = clients[who];
    size_t start = 0;
    while (c.fd >= 0 && !c.awaiting && !c.closing) {
        char *nl = static_cast<char *>(memchr(c.in + start, '\n', c.held - start));
        if (!nl) break;
        *nl = 0;
        char *line = c.in + start;
        // The tail of an over-long line is dropped with it, never run as a line of its own.
        if (c.skipping) {
            c.skipping = false;
        } else if (!serve_line(who, line)) {
            *nl = '\n';
            break;
        }
        start = static_cast<size_t>(nl - c.in) + 1;
    }
    if (c.fd < 0) return;
    memmove(c.in, c.in + start, c.held - start);
    c.held -= start;
}

// Reads what the client sent; 0 when it left.
int take_input(client &c) {
    for (;;) {
        if (c.held == in_bytes - 1) {
            // A full buffer without a line end: the line is over-long and goes.
            tarn_log_at(TARN_LOG_WARN, "debugd: a request line over %zu bytes was dropped\n", c.held);
            c.held = 0;
            c.skipping = true;
        }
        ssize_t n = recv(c.fd, c.in + c.held, in_bytes - 1 - c.held, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 1;
        if (n <= 0) return 0;
        c.held += static_cast<size_t>(n);
        if (memchr(c.in, '\n', c.held)) return 1;
    }
}

long peer_uid(int fd) {
    if (long (*probe)(int) = peer_probe.load()) return probe(fd);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return static_cast<long>(cred.uid);
}

void accept_one(int listen_fd, bool tcp) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!tcp) {
        long uid = peer_uid(fd);
        if (uid != static_cast<long>(geteuid())) {
            refusal("refused a client of uid %ld", uid);
            close(fd);
            return;
        }
    }
    for (client &c : clients)
        if (c.fd < 0) {
            c.fd = fd;
            c.trusted = !tcp;
            c.since_us = now_us();
            c.serial = ++connections;
            return;
        }
    refusal("refused a client: %d are connected", max_clients);
    close(fd);
}

// Whether the client has a complete line it could be served now.
bool has_line(const client &c) { return !c.awaiting && !c.closing && memchr(c.in, '\n', c.held); }

void serve(int listen_fd, bool tcp) {
    int turn = 0;  // the client served first, moving on each pass so that none is starved
    for (;;) {
        pollfd p[max_clients + 1];
        int who[max_clients + 1];
        int n = 0;
        p[n] = {listen_fd, POLLIN, 0};
        who[n++] = -1;
        uint64_t now = now_us();
        int timeout = 1000;
        for (int i = 0; i < max_clients; i++) {
            client &c = clients[i];
            if (c.fd < 0) continue;
            short events = 0;
            // A client is read only when its lines so far are served, so one that floods the
            // socket waits in its own buffer.
            if (!c.awaiting && !c.closing && !has_line(c)) events |= POLLIN;
            if (c.out_len > c.out_sent) events |= POLLOUT;
            p[n] = {c.fd, events, 0};
            who[n++] = i;
            if (!c.trusted) {
                uint64_t end = c.since_us + TARN_DEBUGD_TOKEN_MS * 1000ull;
                int left = end > now ? static_cast<int>((end - now) / 1000) + 1 : 0;
                if (left < timeout) timeout = left;
            }
        }
        if (inflight.who >= 0) timeout = std::min(timeout, 2);
        poll(p, static_cast<nfds_t>(n), timeout);
        collect();
        for (int k = 1; k < n; k++) {
            client &c = clients[who[k]];
            if (c.fd < 0 || c.fd != p[k].fd) continue;
            if ((p[k].revents & (POLLERR | POLLNVAL)) || ((p[k].revents & POLLHUP) && !(p[k].revents & POLLIN))) {
                drop(c);
                continue;
            }
            if ((p[k].revents & POLLIN) && !take_input(c)) {
                drop(c);
                continue;
            }
            if ((p[k].revents & POLLOUT) && !flush(c)) drop(c);
        }
        if (p[0].revents & POLLIN) accept_one(listen_fd, tcp);
        now = now_us();
        for (int k = 0; k < max_clients; k++) {
            int i = (turn + k) % max_clients;
            client &c = clients[i];
            if (c.fd < 0) continue;
            if (!c.trusted && now - c.since_us >= TARN_DEBUGD_TOKEN_MS * 1000ull) {
                refusal("dropped a TCP client that gave no token within %d ms", TARN_DEBUGD_TOKEN_MS);
                drop(c);
                continue;
            }
            serve_lines(i);
            if (c.fd >= 0 && !flush(c)) drop(c);
            if (c.fd >= 0 && c.closing && c.out_len == c.out_sent) drop(c);
        }
        turn = (turn + 1) % max_clients;
    }
}

void remove_at_exit() { tarn_debugd_remove_files(); }

}  // namespace

int tarn_debugd_start_socket(int port) {
    std::lock_guard<std::mutex> guard(start_lock);
    if (started) return listening;
    started = 1;
    bool tcp = port >= 1024 && port <= 65535;
    if (!choose_dir()) return 0;
    atexit(remove_at_exit);
    int fd = tcp ? open_tcp(port) : open_unix();
    if (fd < 0) return 0;
    shared = new slot;
    published.store(shared, std::memory_order_release);
    std::thread(serve, fd, tcp).detach();
    if (tcp)
        tarn_log_at(TARN_LOG_INFO, "debugd: control socket 127.0.0.1:%d (tools/dev/tarnctl.py --port %d --token-file %s)\n",
                    port, port, token_path);
    else
        tarn_log_at(TARN_LOG_INFO, "debugd: control socket %s (tools/dev/tarnctl.py)\n", sock_path);
    listening = 1;
    return 1;
}

const char *tarn_debugd_socket_path(void) { return sock_path; }
const char *tarn_debugd_token_path(void) { return token_path; }

void tarn_debugd_remove_files(void) {
    if (sock_path[0]) unlink(sock_path);
    if (token_path[0]) unlink(token_path);
    if (made_dir && dir_path[0]) rmdir(dir_path);
}

void tarn_debugd_poll(void *lua, tarn_debugd_lua_runner run_lua, tarn_debugd_handler handler, void *user) {
    slot *s = published.load(std::memory_order_acquire);
    if (!s) return;
    std::unique_lock<std::mutex> lk(s->lock, std::try_to_lock);
    if (!lk.owns_lock() || !s->pending) return;
    char *line = s->pending;
    uint64_t id = s->pending_id;
    s->pending = nullptr;
    s->pending_id = 0;
    lk.unlock();

    static char reply[TARN_DEBUGD_REPLY_BYTES];
    reply[0] = 0;
    if (strncmp(line, "lua ", 4) == 0) {
        if (lua && run_lua)
            run_lua(lua, line + 4, reply, sizeof reply);
        else
            snprintf(reply, sizeof reply, "no Lua state");
    } else if (handler) {
        handler(user, line, reply, sizeof reply);
    } else {
        snprintf(reply, sizeof reply, "unknown command (help)");
    }
    free(line);

    lk.lock();
    if (s->waiting_id != id) {
        tarn_log_at(TARN_LOG_WARN, "debugd: the late reply to request #%llu was dropped\n",
                    static_cast<unsigned long long>(id));
        return;
    }
    memcpy(s->reply, reply, sizeof reply);
    s->done_id = id;
    s->cond.notify_all();
}

void tarn_debugd_loop_mark(const char *phase) {
    iterations.fetch_add(1, std::memory_order_relaxed);
    last_us.store(now_us(), std::memory_order_relaxed);
    if (phase) phase_name.store(phase, std::memory_order_relaxed);
}

void tarn_debugd_wait_mark(uint64_t now, uint64_t deadline, uint64_t period) {
    waits.fetch_add(1, std::memory_order_relaxed);
    wait_now.store(now, std::memory_order_relaxed);
    wait_deadline.store(deadline, std::memory_order_relaxed);
    wait_period.store(period, std::memory_order_relaxed);
}

// Writes the loop state lines into out.
static void tarn_debugd_loop_state(char *out, size_t size) {
    if (!out || size == 0) return;
    uint64_t last = last_us.load(std::memory_order_relaxed);
    double ago = last ? static_cast<double>(now_us() - last) / 1e6 : -1.0;
    uint64_t now = wait_now.load(std::memory_order_relaxed), deadline = wait_deadline.load(std::memory_order_relaxed);
    snprintf(out, size,
             "pid %d\nloop iterations %llu\nlast iteration %.3f s ago (phase %s)\n"
             "frame wait #%llu: now %llu us, deadline %llu us (%+.3f s), period %llu us",
             static_cast<int>(getpid()), static_cast<unsigned long long>(iterations.load(std::memory_order_relaxed)),
             ago, phase_name.load(std::memory_order_relaxed),
             static_cast<unsigned long long>(waits.load(std::memory_order_relaxed)),
             static_cast<unsigned long long>(now), static_cast<unsigned long long>(deadline),
             (static_cast<double>(deadline) - static_cast<double>(now)) / 1e6,
             static_cast<unsigned long long>(wait_period.load(std::memory_order_relaxed)));
}

void tarn_debugd_set_peer_uid_probe(long (*probe)(int fd)) { peer_probe = probe; }
