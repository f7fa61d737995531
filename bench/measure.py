#!/usr/bin/env python3
"""Runs one program and prints what it cost, on one line:

    wall user system peak_kib read_bytes written_bytes status

wall, user and system in seconds; peak_kib the peak resident memory; read_bytes and
written_bytes what the process passed through read and write calls (rchar and wchar
of /proc/<pid>/io, read after the process ended and before it is reaped).

    measure.py <folder> <stdin-file> <stdout-file> <stderr-file> <program> [args...]
"""

import os
import sys
import time


def main():
    folder, stdin_path, out_path, err_path = sys.argv[1:5]
    argv = sys.argv[5:]
    t0 = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(folder)
            for fd, path, flags in ((0, stdin_path, os.O_RDONLY),
                                    (1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC),
                                    (2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)):
                f = os.open(path, flags, 0o644)
                os.dup2(f, fd)
                os.close(f)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    # Wait without reaping, so that /proc/<pid>/io still holds the totals.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - t0
    io = {}
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                key, value = line.split(":")
                io[key] = int(value)
    except OSError:
        pass
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    print("%.2f %.2f %.2f %d %d %d %d" % (wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss,
                                          io.get("rchar", -1), io.get("wchar", -1), code))


if __name__ == "__main__":
    main()
