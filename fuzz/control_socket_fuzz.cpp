// Feeds arbitrary bytes to the control socket's line reader as one client's stream: the Unix
// socket is started once, each input is sent whole over a new connection whose sending side is
// then closed, and the lines it hands over are run between polls through the developer console's
// interpreter, as the main loop runs them, until the socket closes the connection.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devtools/console.h"
#include "platform/debugd.h"
#include "scratch.h"

namespace {

tarn_console console;

int run_line(void *, const char *line, char *reply, size_t size) { return tarn_console_exec(&console, line, reply, size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool listening = [] {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", fuzz_scratch().c_str(), 1);
        return tarn_debugd_start_socket(0) == 1;
    }();
    if (!listening) std::abort();
    if (size > 16384) return 0;
    tarn_console_init(&console);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", tarn_debugd_socket_path());
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) std::abort();
    // The replies are read while the input is still being sent, so that neither side's buffer
    // fills up and stalls the other.
    size_t sent = 0;
    bool open = true;
    char buf[8192];
    while (open) {
        tarn_debugd_poll(nullptr, nullptr, run_line, nullptr);
        pollfd p{fd, short(POLLIN | (sent < size ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 1) < 0) break;
        if (p.revents & POLLOUT) {
            ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += size_t(n);
            if (n < 0) sent = size;
            if (sent == size) shutdown(fd, SHUT_WR);
        } else if (sent == size && size == 0) {
            shutdown(fd, SHUT_WR);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) open = false;
        }
    }
    close(fd);
    return 0;
}
