#!/usr/bin/env python3
"""Talks to a running tarn_a_wimble through its control socket.

Each command given on the command line (or, without any, each line of standard input) is sent
as one line; the reply lines are printed up to the closing "." line. The Unix socket is found in
XDG_RUNTIME_DIR (the newest tarn_a_wimble-*.sock) unless --socket names it; --port talks TCP to
127.0.0.1 and sends the token from --token-file first. Exit status 1 when the program cannot be
reached or a reply does not come.
"""
import argparse
import glob
import os
import socket
import sys


def find_socket(pid):
    base = os.environ.get("XDG_RUNTIME_DIR") or ""
    if not base:
        return None
    name = "tarn_a_wimble-%s.sock" % (pid if pid else "*")
    found = glob.glob(os.path.join(base, name))
    found.sort(key=lambda p: os.lstat(p).st_mtime)
    return found[-1] if found else None


class Link:
    def __init__(self, sock, timeout):
        self.sock = sock
        self.sock.settimeout(timeout)
        self.held = b""

    def ask(self, line):
        self.sock.sendall(line.encode("utf-8", "replace") + b"\n")
        lines = []
        while True:
            while b"\n" in self.held:
                one, self.held = self.held.split(b"\n", 1)
                text = one.decode("utf-8", "replace")
                if text == ".":
                    return lines
                lines.append(text)
            more = self.sock.recv(4096)
            if not more:
                raise ConnectionError("the program closed the connection")
            self.held += more


def connect(args):
    if args.port:
        sock = socket.create_connection(("127.0.0.1", args.port), timeout=args.timeout)
        link = Link(sock, args.timeout)
        if not args.token_file:
            raise ConnectionError("--port needs --token-file (the program logs its path)")
        with open(args.token_file, encoding="ascii") as f:
            token = f.read().strip()
        reply = link.ask("token " + token)
        if reply != ["ok"]:
            raise ConnectionError("token refused")
        return link
    path = args.socket or find_socket(args.pid)
    if not path:
        raise ConnectionError("no control socket found (is the program running with --console?)")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(args.timeout)
    sock.connect(path)
    return Link(sock, args.timeout)


def main():
    parser = argparse.ArgumentParser(description="Send console lines to a running tarn_a_wimble.")
    parser.add_argument("--socket", help="the Unix socket's path")
    parser.add_argument("--pid", type=int, help="the program's process id (finds its socket)")
    parser.add_argument("--port", type=int, help="TCP port on 127.0.0.1")
    parser.add_argument("--token-file", help="the token file written beside the TCP socket")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for a reply")
    parser.add_argument("command", nargs="*", help="lines to send (default: standard input)")
    args = parser.parse_args()
    try:
        link = connect(args)
        lines = args.command if args.command else (l.rstrip("\r\n") for l in sys.stdin)
        for line in lines:
            for text in link.ask(line):
                print(text)
            sys.stdout.flush()
    except (OSError, ConnectionError) as e:
        print("tarnctl: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
