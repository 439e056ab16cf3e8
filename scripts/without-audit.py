#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a command, and everything that it starts, on a kernel that looks as if it had no audit:
a netlink socket of the audit protocol is refused with EPROTONOSUPPORT, as such a kernel refuses
it, and everything else is allowed.

sbuild.sh runs sbuild this way for a MIPS root under qemu-user. sbuild's unshare mode runs each
command in the root through runuser, whose PAM (libpam's own audit) sends the kernel an audit
message; in a user namespace the kernel answers ECONNREFUSED, which libaudit takes as "no audit
here". qemu-user hands the guest that netlink answer's error number as the host's (111), but
MIPS numbers its errors differently (ECONNREFUSED is 146 there), so libaudit sees an unknown
error, libpam fails, and runuser says "failed to establish user credentials: System error".
Refused at the socket, the error is one that qemu translates (a system call's own), and libpam
skips its audit as it does on a kernel without it. Where the other architectures run, the audit
message is refused in the namespace anyway, so nothing is lost.

Usage: scripts/without-audit.py COMMAND [ARGUMENT...]   (as root: the filter is loaded without
no_new_privs, so that sbuild's set-user-id helpers still work)
"""
import errno
import os
import socket
import sys

import seccomp

# The netlink protocol of the kernel's audit (linux/netlink.h), which Python does not name.
NETLINK_AUDIT = 9


def main() -> int:
    """Loads the filter into this process, which its children inherit, and runs the command."""
    if len(sys.argv) < 2:
        print("usage: scripts/without-audit.py COMMAND [ARGUMENT...]", file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("without-audit: needs root, to keep set-user-id programs working under the filter",
              file=sys.stderr)
        return 1
    rules = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
    # Programs of another of the machine's ABIs (i386's on amd64) are left alone, not killed.
    rules.set_attr(seccomp.Attr.ACT_BADARCH, seccomp.ALLOW)
    rules.set_attr(seccomp.Attr.CTL_NNP, 0)
    rules.add_rule(seccomp.ERRNO(errno.EPROTONOSUPPORT), "socket",
                   seccomp.Arg(0, seccomp.EQ, socket.AF_NETLINK),
                   seccomp.Arg(2, seccomp.EQ, NETLINK_AUDIT))
    rules.load()
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    except OSError as error:
        print(f"without-audit: cannot run {sys.argv[1]}: {error.strerror}", file=sys.stderr)
        return 127


if __name__ == "__main__":
    sys.exit(main())
