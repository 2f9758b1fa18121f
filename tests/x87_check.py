#!/usr/bin/env python3
"""Fails when the x87 program holds an SSE instruction or names an xmm register."""
import re
import subprocess
import sys

exe = sys.argv[1]
dump = subprocess.run(["i686-w64-mingw32-objdump", "-d", "-j", ".text", "--no-show-raw-insn", exe],
                      check=True, capture_output=True, text=True).stdout
# Any xmm register, or a mnemonic of the SSE/SSE2 families that works on scalars or packs.
pattern = re.compile(r"\bxmm\d+\b|\t(?:movs[sd]|movap[sd]|movup[sd]|movdq[au]|movq2dq|cvt\w*s[sd]\w*|"
                     r"(?:add|sub|mul|div|min|max|sqrt|rcp|rsqrt)[sp][sd]|u?comis[sd]|"
                     r"(?:and|andn|or|xor)p[sd]|shufp[sd]|unpck[hl]p[sd]|p(?:add|sub|mul)\w+\s+%xmm|"
                     r"ldmxcsr|stmxcsr|movnt\w+|prefetch\w*|[ls]fence|mfence)\b")
# The i686 linker places the exception tables (.gcc_except_table) and the constructor and destructor
# lists (.ctors, .dtors: addresses of functions) inside .text: they are data, and objdump decodes
# their bytes as instructions, so they are skipped.
label = re.compile(r"^[0-9a-f]+ <(.+)>:$")
bad = []
instructions = 0
in_data = False
for line in dump.splitlines():
    m = label.match(line)
    if m:
        in_data = m.group(1).startswith((".gcc_except_table", ".ctors", ".dtors"))
        continue
    if in_data or not re.match(r"\s+[0-9a-f]+:\t", line):
        continue
    instructions += 1
    if pattern.search(line):
        bad.append(line)
if instructions == 0:
    print("no instructions found in", exe)
    sys.exit(1)
if bad:
    print(f"{len(bad)} SSE instruction(s) in {exe}, for example:")
    print("\n".join(bad[:20]))
    sys.exit(1)
print(f"{instructions} instructions, none of them SSE")
