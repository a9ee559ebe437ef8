// A client of the control socket for the tests: connects over the Unix socket or TCP, sends lines
// and reads replies up to their closing "." line, with a timeout so that a silent server fails
// the test instead of hanging it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace tt {

struct ctl_client {
    int fd = -1;
    std::string held;  // bytes read past the last reply

    ctl_client() = default;
    ~ctl_client() { close_now(); }
    ctl_client(const ctl_client &) = delete;
    ctl_client &operator=(const ctl_client &) = delete;

    void close_now() {
        if (fd >= 0) close(fd);
        fd = -1;
        held.clear();
    }

    bool connect_unix(const std::string &path) {
        close_now();
        sockaddr_un addr{};
        if (path.size() >= sizeof addr.sun_path) return false;
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return true;
        close_now();
        return false;
    }

    bool connect_tcp(int port) {
        close_now();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return true;
        close_now();
        return false;
    }

    bool send_text(const std::string &text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The lines of the next reply without the closing ".", joined by newlines; false when the
    // connection ended or nothing complete came within timeout_ms.
    bool read_reply(std::string *reply, int timeout_ms = 10000) {
        std::string lines;
        size_t pos = 0;
        for (;;) {
            size_t nl;
            while ((nl = held.find('\n', pos)) != std::string::npos) {
                std::string line = held.substr(pos, nl - pos);
                pos = nl + 1;
                if (line == ".") {
                    held.erase(0, pos);
                    *reply = lines;
                    return true;
                }
                if (!lines.empty()) lines += "\n";
                lines += line;
            }
            held.erase(0, pos);
            pos = 0;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return false;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            held.append(buf, static_cast<size_t>(n));
        }
    }

    // Sends one line and answers its reply ("<no reply>" when none came).
    std::string ask(const std::string &line, int timeout_ms = 10000) {
        std::string reply;
        if (!send_text(line + "\n") || !read_reply(&reply, timeout_ms)) return "<no reply>";
        return reply;
    }

    // True when the server closed the connection (within timeout_ms).
    bool closed_by_peer(int timeout_ms = 5000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char c;
        return recv(fd, &c, 1, 0) <= 0;
    }
};

}  // namespace tt
