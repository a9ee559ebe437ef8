// Round trips over the control socket's Unix socket: "loop" (answered by the socket thread) and a
// console command (run by a main loop paced at 60 Hz, which polls once a frame). Medians of many
// requests; the command's figure includes the wait for the next frame.
#include "platform/debugd.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Echoes the command, cut to the reply buffer if it is too long, so the round trip measures the
// transport and not the work of a command.
int handle(void *, const char *line, char *reply, size_t size) {
    snprintf(reply, size, "ran: %s", line);
    return 1;
}

bool ask(int fd, const char *line) {
    std::string out = std::string(line) + "\n";
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the process.
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return false;
    std::string got;
    char buf[4096];
    // A reply ends with a line holding only a dot. The third byte from the end must be a newline,
    // so text that merely ends in a dot, such as "ran: x.", does not stop the read; a bare dot
    // line is a whole reply.
    while (got.size() < 2 || got.compare(got.size() - 2, 2, ".\n") != 0 ||
           (got.size() > 2 && got[got.size() - 3] != '\n')) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Sends each request only after the previous reply is complete. Returns -1 as soon as one fails,
// and that is then printed as the figure.
double median_ms(int fd, const char *line, int count) {
    std::vector<double> ms;
    for (int i = 0; i < count; i++) {
        auto t0 = std::chrono::steady_clock::now();
        if (!ask(fd, line)) return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main() {
    char dir[] = "/tmp/tarn_bench_console_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    if (!tarn_debugd_start_socket(0)) return 1;
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            tarn_debugd_loop_mark("frame");
            tarn_debugd_poll(nullptr, nullptr, handle, nullptr);
            // Advancing the deadline, not the current time, keeps a late wake-up from shifting
            // later frames.
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    });
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", tarn_debugd_socket_path());
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return 1;
    printf("control_loop_round_trip: %.3f ms\n", median_ms(fd, "loop", 2000));
    printf("control_command_round_trip_60hz: %.3f ms\n", median_ms(fd, "speed 2", 60));
    close(fd);
    // The loop looks at the flag once a frame, so the join can take about 17 ms. It comes before
    // the files are removed so that no poll is still running.
    stop = true;
    loop.join();
    // rmdir removes only an empty directory, so the files must go first.
    tarn_debugd_remove_files();
    rmdir(dir);
    return 0;
}
