#!/usr/bin/env python3
"""tools/check-68000-image against small assembled snippets: every 68010/68020
form must be refused on its own, and plain 68000 code, including what GCC
and our start-up emit (switch tables, hostret, hostcall), must pass.

usage: check_68000_image_test.py CHECKER AS OBJDUMP
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER, AS, OBJDUMP = sys.argv[1:4]

# Each assembled for the 68060 (so the assembler takes it) and checked alone.
REFUSED = {
    "32-bit multiply": "mulsl %d1,%d0",
    "64-bit divide": "divul %d1,%d2:%d0",
    "byte to long sign extension": "extbl %d0",
    "return and deallocate": "rtd #4",
    "bounds check pair": "chk2l %a0@,%d0",
    "compare and swap": "casl %d0,%d1,%a0@",
    "bit field": "bfextu %d0{#1:#4},%d1",
    "control register move": "movec %vbr,%d0",
    "move from CCR": "movew %ccr,%d0",
    "breakpoint": "bkpt #1",
    "long LINK": "linkl %a6,#-100000",
    "TST of an address register": "tstl %a0",
    "32-bit BRA": ".short 0x60ff, 0, 8\n nop\n nop\n nop\n nop",
    "32-bit BSR": ".short 0x61ff, 0, 8\n nop\n nop\n nop\n nop",
    "32-bit Bcc": ".short 0x67ff, 0, 8\n nop\n nop\n nop\n nop",
    "scaled index": "movel %a0@(0,%d0:l:4),%d1",
    "memory indirect": "movel %a0@(4)@(8),%d1",
    "suppressed base": "movel %za0@(8,%d0:w),%d1",
    "index with a 32-bit displacement": "movel %a0@(100000,%d0:w),%d1",
    "PC index with a 16-bit displacement": "movel %pc@(1000,%d0:w),%d1",
}

ACCEPTED = {
    "ordinary code": """
        moveml %d2-%d7/%a2-%a6,%sp@-
        movel %a0@(-8,%a1:l),%d1
        movel %pc@(8,%d0:w),%d1
        mulsw %d1,%d0
        divuw #7,%d0
        linkw %a6,#-8
        unlk %a6
        dbf %d0,.
        bsrw .
        rts
    """,
    "switch table": """
        addl %d0,%d0
        movew %pc@(.Ltable-.-2,%d0:l),%d0
        jmp %pc@(2,%d0:w)
    .Ltable:
        .word .Lcase0-.Ltable
        .word .Lcase1-.Ltable
        .word .Lcase0-.Ltable
        | Offsets of 0x00FA and 0x00FE read as no 68000 instruction.
        .rept 122
        nop
        .endr
    .Lcase0:
        moveq #0,%d0
        rts
    .Lcase1:
        moveq #1,%d0
        rts
    """,
    "hostret and hostcall": """
        .short 0xff0e
        .short 0xff0d, 0x0005
        moveq #0,%d0
        rts
    """,
    "Macintosh traps": """
        .short 0xa71e
        .short 0xa000
        rts
    """,
}


def check(source, cpu):
    with tempfile.TemporaryDirectory() as tmp:
        s, o = os.path.join(tmp, "t.s"), os.path.join(tmp, "t.o")
        with open(s, "w") as f:
            f.write(f"    .text\n    {source}\n")
        subprocess.run([AS, f"-m{cpu}", "-o", o, s], check=True)
        p = subprocess.run([sys.executable, CHECKER, "--objdump", OBJDUMP, o],
                           capture_output=True, text=True)
        return p.returncode, p.stderr


class Check68000Image(unittest.TestCase):
    def test_refuses_each_later_processor_form(self):
        for name, source in REFUSED.items():
            with self.subTest(name):
                status, _ = check(source, "68060")
                self.assertEqual(status, 1, f"{name} ({source}) was accepted")

    def test_accepts_plain_68000_code(self):
        for name, source in ACCEPTED.items():
            with self.subTest(name):
                status, errors = check(source, "68000")
                self.assertEqual(status, 0, errors)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
