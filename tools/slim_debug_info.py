#!/usr/bin/env python3
"""Cuts a Windows program's DWARF down to what its call stacks print: each function's name with its
namespaces and classes, and the source line of each call.

    slim_debug_info.py OBJCOPY PROGRAM.exe      rewrites PROGRAM.exe in place

The logs' call stacks come from the system's symbol engine, which reads all of a module's DWARF when a
stack first meets the module. The compiler's whole debug information (every type, parameter, variable
and inlined call: 16 MB and 750,000 entries in a game program) took it 2.5 to 12 s and 300 to 450 MB at
the first call stack of a run. A stack needs only the functions with code, the declarations and
abstract instances that their names come from, and the scopes around those; everything else in
.debug_info goes.

The engine takes a frame's line from the rows of its function's own code, leaving out the rows of the
calls inlined into it, each of which costs it a kilobyte at least; the line table is rewritten instead so
that every row inside an inlined call carries the line of that call. A frame's line is then the line in
its function of the call it made, also where that call lies in inlined code (before, the nearest row of
the function's own code before it, often another line). Of several rows at one address only the last,
which holds the code there, is kept: the engine took the first. A sequence ends on its last byte rather
than after it, where the engine took its end for a row of the next function. .debug_ranges, .debug_frame and
.debug_str are kept as they are.

Compile units of DWARF 4 (the project's own code) are cut; units of other versions (what the
toolchain's libraries bring) are copied unchanged, their line tables too. .debug_aranges follows the
units' new offsets; .debug_loc, which only the removed variables and parameters used, is removed. No
section grows: the sections after one keep their places in memory.

A program with nothing to cut is left as it is, with one line saying so: one without debug information,
or whose units are all of other versions (a Release build has only the libraries' DWARF 5, a Debug build
is DWARF 5 throughout). A program whose units need no range lists has no .debug_ranges, and is cut all the
same. Debug information the tool cannot read leaves the program as it is too, with a line saying why: it
runs the same, only its first call stack is slower."""
import bisect
import collections
import os
import struct
import subprocess
import sys
import tempfile

TAG_COMPILE_UNIT = 0x11
TAG_INLINED_SUBROUTINE = 0x1D
TAG_SUBPROGRAM = 0x2E
AT_SIBLING = 0x01
AT_LOCATION = 0x02
AT_STMT_LIST = 0x10
AT_LOW_PC = 0x11
AT_HIGH_PC = 0x12
AT_ABSTRACT_ORIGIN = 0x31
AT_FRAME_BASE = 0x40
AT_DECLARATION_LINK = 0x47  # an out-of-line definition names its declaration in the class
AT_RANGES = 0x55
AT_CALL_FILE = 0x58
AT_CALL_LINE = 0x59
FORM_ADDR = 0x01
FORM_REF_ADDR = 0x10
FORM_REF4 = 0x13
FORM_INDIRECT = 0x16
FORM_SEC_OFFSET = 0x17
FORM_IMPLICIT_CONST = 0x21
REFERENCE_FORMS = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}  # ref_addr, ref1, ref2, ref4, ref8, ref_udata
# Where a function's name comes from, and what tells that an entry holds code.
NAME_SOURCES = {AT_DECLARATION_LINK, AT_ABSTRACT_ORIGIN}
CODE_MARKS = {AT_LOW_PC, AT_RANGES}
# Kept entries lose these: the sibling links would point past removed entries, and the locations only
# served the removed variables (and point into .debug_loc).
DROPPED_ATTRIBUTES = {AT_SIBLING, AT_LOCATION, AT_FRAME_BASE}
# Of the section offsets, only those into the line table and the range lists stay valid.
KEPT_SECTION_OFFSETS = {AT_STMT_LIST, AT_RANGES}
FIXED_SIZES = {
    0x05: 2, 0x06: 4, 0x07: 8, 0x0B: 1, 0x0C: 1, 0x0E: 4, 0x11: 1, 0x12: 2, 0x13: 4, 0x14: 8, 0x17: 4, 0x19: 0,
    0x1C: 4, 0x1D: 4, 0x1E: 16, 0x1F: 4, 0x20: 8, 0x21: 0, 0x24: 8, 0x25: 1, 0x26: 2, 0x27: 3, 0x28: 4, 0x29: 1,
    0x2A: 2, 0x2B: 3, 0x2C: 4, 0x1F20: 4, 0x1F21: 4,
}
LEB_FORMS = {0x0D, 0x0F, 0x15, 0x1A, 0x1B, 0x22, 0x23, 0x1F01, 0x1F02}


# An entry of .debug_info as the scan saw it: where it is, its abbreviation code, its parent's index in
# the unit (-1 for the unit's own entry), its tag, the entries its name comes from, whether it is a
# function with code, and whether it is an inlined call that no other inlined call holds.
Entry = collections.namedtuple("Entry", "offset code parent tag sources has_code outermost_inlined")


class Malformed(Exception):
    pass


def uleb(data, pos, signed=False):
    """A LEB128 number at pos, and the position after it."""
    result = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        result |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return (result - (1 << shift) if signed and byte & 0x40 else result), pos


def encode_uleb(value):
    if value < 0:
        # An address that moves back (a sequence that ends at or before a row kept before it): no
        # unsigned number says it, and the table is not one the tool knows.
        raise Malformed(f"a line table's address moves back by {-value}")
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | 0x80 if value else byte)
        if not value:
            return bytes(out)


def encode_sleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        done = (value == 0 and not byte & 0x40) or (value == -1 and byte & 0x40)
        out.append(byte if done else byte | 0x80)
        if done:
            return bytes(out)


class Unit:
    """A compile unit's header fields and place in .debug_info."""

    def __init__(self, info, offset):
        length, self.version = struct.unpack_from("<IH", info, offset)
        if length >= 0xFFFFFFF0:
            raise Malformed(f"64-bit DWARF at 0x{offset:x}")
        self.offset = offset
        self.end = offset + 4 + length
        if self.version >= 5:
            self.address_size, self.abbrev_offset = struct.unpack_from("<BI", info, offset + 7)
            self.header_size = 12
        else:
            self.abbrev_offset, self.address_size = struct.unpack_from("<IB", info, offset + 6)
            self.header_size = 11

    def fixed_size(self, form):
        if form == FORM_ADDR:
            return self.address_size
        if form == FORM_REF_ADDR:
            return self.address_size if self.version == 2 else 4
        return FIXED_SIZES.get(form)


def read_abbrevs(abbrev, offset):
    """The abbreviation table at offset: code -> (tag, has children, [(name, form, implicit constant)]),
    and the table's end."""
    table = {}
    pos = offset
    while True:
        code, pos = uleb(abbrev, pos)
        if code == 0:
            return table, pos
        tag, pos = uleb(abbrev, pos)
        children = abbrev[pos]
        pos += 1
        specs = []
        while True:
            name, pos = uleb(abbrev, pos)
            form, pos = uleb(abbrev, pos)
            if name == 0 and form == 0:
                break
            const = None
            if form == FORM_IMPLICIT_CONST:
                const, pos = uleb(abbrev, pos)
            specs.append((name, form, const))
        table[code] = (tag, children, specs)


def value_end(info, pos, form, unit):
    """The end of the value of the given form at pos, and its form (an indirect one resolved)."""
    if form == FORM_INDIRECT:
        form, pos = uleb(info, pos)
        return value_end(info, pos, form, unit)
    size = unit.fixed_size(form)
    if size is not None:
        return pos + size, form
    if form in LEB_FORMS:
        while info[pos] >= 0x80:
            pos += 1
        return pos + 1, form
    if form == 0x08:  # string
        return info.index(0, pos) + 1, form
    if form in (0x09, 0x18):  # block, exprloc
        length, pos = uleb(info, pos)
        return pos + length, form
    if form == 0x0A:  # block1
        return pos + 1 + info[pos], form
    if form == 0x03:  # block2
        return pos + 2 + struct.unpack_from("<H", info, pos)[0], form
    if form == 0x04:  # block4
        return pos + 4 + struct.unpack_from("<I", info, pos)[0], form
    raise Malformed(f"unknown form 0x{form:x} at 0x{pos:x}")


def reference(info, pos, form, unit):
    """The .debug_info offset that a reference value names."""
    if form == 0x11:
        return unit.offset + info[pos]
    if form == 0x12:
        return unit.offset + struct.unpack_from("<H", info, pos)[0]
    if form == FORM_REF4:
        return unit.offset + struct.unpack_from("<I", info, pos)[0]
    if form == 0x14:
        return unit.offset + struct.unpack_from("<Q", info, pos)[0]
    if form == 0x15:
        return unit.offset + uleb(info, pos)[0]
    return struct.unpack_from("<I", info, pos)[0]  # ref_addr


def scan_steps(specs, unit):
    """How a scan reads an entry of these attributes: runs of fixed-size values that tell nothing it
    needs become one skip (an int); the others stay (name, form)."""
    steps = []
    for name, form, _ in specs:
        size = unit.fixed_size(form)
        if size is not None and name not in NAME_SOURCES and name not in CODE_MARKS:
            if steps and isinstance(steps[-1], int):
                steps[-1] += size
            else:
                steps.append(size)
        else:
            steps.append((name, form))
    return steps


def scan_unit(info, unit, table):
    """Every Entry of the unit, in order."""
    steps = {code: scan_steps(specs, unit) for code, (_, _, specs) in table.items()}
    entries = []
    open_parents = []
    inlined_depth = []  # per open parent: how many inlined calls hold it, itself included
    pos = unit.offset + unit.header_size
    while pos < unit.end:
        offset = pos
        code, pos = uleb(info, pos)
        if code == 0:
            if open_parents:
                open_parents.pop()
                inlined_depth.pop()
            continue
        tag, children, _ = table[code]
        held = inlined_depth[-1] if inlined_depth else 0
        sources = ()
        has_code = False
        for step in steps[code]:
            if step.__class__ is int:
                pos += step
                continue
            name, form = step
            start = pos
            pos, form = value_end(info, pos, form, unit)
            if name in NAME_SOURCES and form in REFERENCE_FORMS:
                sources += (reference(info, start, form, unit),)
            elif name in CODE_MARKS:
                has_code = True
        entries.append(Entry(offset, code, open_parents[-1] if open_parents else -1, tag, sources,
                             tag == TAG_SUBPROGRAM and has_code, tag == TAG_INLINED_SUBROUTINE and not held))
        if children:
            open_parents.append(len(entries) - 1)
            inlined_depth.append(held + (tag == TAG_INLINED_SUBROUTINE))
    return entries


def kept_entries(units, scans):
    """(unit index, entry index) of what stays: the unit entries, the functions with code, what their
    names come from, and every scope around those."""
    where = {}
    work = []
    for u, entries in scans.items():
        for e, entry in enumerate(entries):
            where[entry.offset] = (u, e)
            if entry.tag == TAG_COMPILE_UNIT or entry.has_code:
                work.append((u, e))
    kept = set()
    while work:
        item = work.pop()
        if item in kept:
            continue
        kept.add(item)
        u, e = item
        entry = scans[u][e]
        if entry.parent >= 0:
            work.append((u, entry.parent))
        work += [where[target] for target in entry.sources if target in where]
    return kept, where


def cut_unit(info, unit, u, table, entries, kept, where, start, line_program):
    """The kept entries of a unit from start in the new .debug_info, its line table at line_program: its
    abbreviation table, its body as pieces (bytes, or (form, target offset) for a reference written once
    every offset is known) with their total size, and each kept entry's new offset."""
    kept_indices = [e for e in range(len(entries)) if (u, e) in kept]
    parents = {entries[e].parent for e in kept_indices}
    codes = {}
    abbrevs = []
    pieces = []
    new_offsets = {}
    size = unit.header_size
    open_parents = []
    for e in kept_indices:
        offset, code, parent, tag = entries[e][:4]
        # The entry's kept parent is open: the kept entries opened since are closed first.
        while open_parents and open_parents[-1] != parent:
            open_parents.pop()
            pieces.append(b"\0")
            size += 1
        attributes = []  # (name, form, raw value bytes, implicit constant, or (target offset,))
        _, pos = uleb(info, offset)
        for name, form, const in table[code][2]:
            begin = pos
            pos, form = value_end(info, pos, form, unit)
            if name in DROPPED_ATTRIBUTES:
                continue
            if form in REFERENCE_FORMS:
                target = reference(info, begin, form, unit)
                if where.get(target) in kept:
                    # 4 bytes either way: a ref4 within the unit, a ref_addr across units.
                    attributes.append((name, FORM_REF4 if where[target][0] == u else FORM_REF_ADDR, (target,)))
            elif form == FORM_SEC_OFFSET and name not in KEPT_SECTION_OFFSETS:
                continue
            elif form == FORM_SEC_OFFSET and name == AT_STMT_LIST:
                attributes.append((name, form, struct.pack("<I", line_program)))
            elif form == FORM_IMPLICIT_CONST:
                attributes.append((name, form, const))
            else:
                attributes.append((name, form, info[begin:pos]))
        has_children = e in parents
        key = (tag, has_children, tuple((n, f, v if f == FORM_IMPLICIT_CONST else None) for n, f, v in attributes))
        new_code = codes.get(key)
        if new_code is None:
            new_code = codes[key] = len(codes) + 1
            declaration = bytearray(encode_uleb(new_code) + encode_uleb(tag) + bytes([has_children]))
            for n, f, v in attributes:
                declaration += encode_uleb(n) + encode_uleb(f)
                if f == FORM_IMPLICIT_CONST:
                    declaration += encode_sleb(v)
            abbrevs.append(bytes(declaration) + b"\0\0")
        new_offsets[offset] = start + size
        head = encode_uleb(new_code)
        pieces.append(head)
        size += len(head)
        for n, f, v in attributes:
            if f == FORM_IMPLICIT_CONST:
                continue
            if isinstance(v, tuple):
                pieces.append((f, v[0]))
                size += 4
            else:
                pieces.append(v)
                size += len(v)
        if has_children:
            open_parents.append(e)
    pieces.append(b"\0" * len(open_parents))
    size += len(open_parents)
    return b"".join(abbrevs) + b"\0", pieces, size, new_offsets


def attribute_values(info, unit, table, offset):
    """The attributes of the entry at offset: name -> (form, position of the value)."""
    code, pos = uleb(info, offset)
    values = {}
    for name, form, _ in table[code][2]:
        start = pos
        pos, form = value_end(info, pos, form, unit)
        values[name] = (form, start)
    return values


def number(info, form, pos, unit):
    """An address, constant or section offset."""
    if form == FORM_ADDR:
        return int.from_bytes(info[pos:pos + unit.address_size], "little")
    if form in (0x0F, 0x15):  # udata
        return uleb(info, pos)[0]
    size = unit.fixed_size(form)
    if size is None or form == 0x0D:
        raise Malformed(f"form 0x{form:x} at 0x{pos:x} is no number here")
    return int.from_bytes(info[pos:pos + size], "little")


def address_ranges(values, info, unit, ranges, base):
    """The [begin, end) address ranges of an entry: low_pc and high_pc, or a list in .debug_ranges."""
    if AT_RANGES in values:
        pos = number(info, *values[AT_RANGES], unit)
        found = []
        step = unit.address_size
        largest = (1 << (8 * step)) - 1
        while True:
            if pos + 2 * step > len(ranges):
                raise Malformed(f"a range list at 0x{pos:x} runs past .debug_ranges ({len(ranges)} bytes)")
            begin = int.from_bytes(ranges[pos:pos + step], "little")
            end = int.from_bytes(ranges[pos + step:pos + 2 * step], "little")
            pos += 2 * step
            if begin == 0 and end == 0:
                return found
            if begin == largest:
                base = end  # a new base address
            elif begin < end:
                found.append((base + begin, base + end))
    if AT_LOW_PC in values and AT_HIGH_PC in values:
        low = number(info, *values[AT_LOW_PC], unit)
        form, pos = values[AT_HIGH_PC]
        high = number(info, form, pos, unit)
        return [(low, high if form == FORM_ADDR else low + high)]
    return []


def inlined_calls(info, unit, table, entries, ranges, base):
    """The sorted [begin, end) ranges of the unit's outermost inlined calls, each with the file and line
    of its call; base is the unit's base address, which its range lists count from."""
    calls = []
    for entry in entries:
        if not entry.outermost_inlined:
            continue
        values = attribute_values(info, unit, table, entry.offset)
        if AT_CALL_FILE not in values or AT_CALL_LINE not in values:
            continue
        file = number(info, *values[AT_CALL_FILE], unit)
        line = number(info, *values[AT_CALL_LINE], unit)
        calls += [(begin, end, file, line) for begin, end in address_ranges(values, info, unit, ranges, base)]
    calls.sort()
    return calls


def line_rows(lines, offset):
    """A line table's header (with its length field) and its rows, in sequences of (address, file, line),
    each sequence closed by (end address, None, None)."""
    length, version, header_length = struct.unpack_from("<IHI", lines, offset)
    if length >= 0xFFFFFFF0 or not 2 <= version <= 4:
        raise Malformed(f"line table of version {version} at 0x{offset:x}")
    end = offset + 4 + length
    pos = offset + 10
    min_length = lines[pos]
    pos += 2 if version >= 4 else 1  # the maximum operations per instruction: 1 on these machines
    default_stmt, line_base, line_range, opcode_base = struct.unpack_from("<BbBB", lines, pos)
    lengths = lines[pos + 4:pos + 3 + opcode_base]
    program = offset + 10 + header_length
    header = lines[offset:program]
    rows = []
    pos = program
    address, file, line = 0, 1, 1
    while pos < end:
        opcode = lines[pos]
        pos += 1
        if opcode >= opcode_base:
            adjusted = opcode - opcode_base
            address += adjusted // line_range * min_length
            line += line_base + adjusted % line_range
            rows.append((address, file, line))
        elif opcode == 0:
            size, pos = uleb(lines, pos)
            sub = lines[pos]
            if sub == 1:  # end of a sequence
                rows.append((address, None, None))
                address, file, line = 0, 1, 1
            elif sub == 2:
                address = int.from_bytes(lines[pos + 1:pos + size], "little")
            elif sub == 3:
                raise Malformed(f"a file defined within the line table at 0x{offset:x}")
            pos += size
        elif opcode == 1:
            rows.append((address, file, line))
        elif opcode == 2:
            advance, pos = uleb(lines, pos)
            address += advance * min_length
        elif opcode == 3:
            advance, pos = uleb(lines, pos, signed=True)
            line += advance
        elif opcode == 4:
            file, pos = uleb(lines, pos)
        elif opcode == 8:
            address += (255 - opcode_base) // line_range * min_length
        elif opcode == 9:
            address += struct.unpack_from("<H", lines, pos)[0]
            pos += 2
        else:  # flags, and operands that do not move the row: skipped
            for _ in range(lengths[opcode - 1]):
                pos = uleb(lines, pos)[1]
    return header, min_length, rows


def logical_lines(lines, offset, calls, address_size):
    """The line table at offset once more, each row inside an inlined call given the file and line of the
    call, so that a frame's line lies in its own function; rows that change nothing are left out, and so
    are rows of no code.

    The compiler writes several rows at one address where code of one line ends and the next begins
    without an instruction between them (the end of an inlined call, say, then the caller's line); only
    the last holds the instructions there. The symbol engine takes the first, so that a call right after
    such a place printed the line before it, often of other code: the others are left out."""
    header, min_length, rows = line_rows(lines, offset)
    starts = [call[0] for call in calls]
    program = bytearray()
    address = file = line = None
    for n, (row_address, row_file, row_line) in enumerate(rows):
        if row_file is None:  # the sequence ends here
            if address is not None:
                # The symbol engine takes a sequence's end for one more row of its last line, at the end's
                # address: where the next function begins there, that row went to the next function, and
                # since it came after the function's own rows (from a later unit, say) the engine took it for
                # every address of that function. Ending on the sequence's last byte keeps the row within
                # its own code; only that byte, a return or padding, loses its row elsewhere.
                program += b"\2" + encode_uleb((row_address - 1 - address) // min_length) + b"\0\1\1"
            address = None
            continue
        if n + 1 < len(rows) and rows[n + 1][0] == row_address:
            continue  # a row of no code: another row, or the sequence's end, follows at its address
        i = bisect.bisect_right(starts, row_address) - 1
        if i >= 0 and row_address < calls[i][1]:
            row_file, row_line = calls[i][2], calls[i][3]
        if address is None:
            # The symbol engine takes a 0 byte where a sequence starts for the end of the table, so a
            # sequence opens with its column (0: none) before its address, as the compiler's do.
            program += b"\5\0\0" + encode_uleb(1 + address_size) + b"\2" + row_address.to_bytes(address_size, "little")
            address, file, line = row_address, 1, 1
        elif (row_file, row_line) == (file, line):
            continue
        if row_file != file:
            program += b"\4" + encode_uleb(row_file)
        if row_line != line:
            program += b"\3" + encode_sleb(row_line - line)
        if row_address != address:
            program += b"\2" + encode_uleb((row_address - address) // min_length)
        program += b"\1"
        address, file, line = row_address, row_file, row_line
    table = bytearray(header) + program
    struct.pack_into("<I", table, 0, len(table) - 4)
    return bytes(table)


def read_units(info):
    """The compile units of .debug_info, in order."""
    units = []
    pos = 0
    while pos < len(info):
        units.append(Unit(info, pos))
        pos = units[-1].end
    return units


def slim(info, abbrev, aranges, lines, ranges):
    """New .debug_info, .debug_abbrev, .debug_aranges and .debug_line."""
    units = read_units(info)
    tables = {}
    scans = {}
    for u, unit in enumerate(units):
        if unit.version == 4:
            tables[u] = read_abbrevs(abbrev, unit.abbrev_offset)[0]
            scans[u] = scan_unit(info, unit, tables[u])
    kept, where = kept_entries(units, scans)

    # The line tables in the units' order: the cut units' rewritten, the others' copied. The section
    # must not grow, since the sections after it keep their places in memory; it shrinks by much.
    new_lines = bytearray()
    line_programs = {}  # unit index -> new offset of its line table
    copied_programs = {}  # old offset -> new, of the tables of the units copied unchanged
    line_fields = {}  # unit index -> where its line table's offset lies in .debug_info, of the copied
    for u, unit in enumerate(units):
        table = tables[u] if u in tables else read_abbrevs(abbrev, unit.abbrev_offset)[0]
        root = attribute_values(info, unit, table, unit.offset + unit.header_size)
        if AT_STMT_LIST not in root:
            continue
        form, field = root[AT_STMT_LIST]
        old = number(info, form, field, unit)
        if u in scans:
            line_programs[u] = len(new_lines)
            base = number(info, *root[AT_LOW_PC], unit) if AT_LOW_PC in root else 0
            calls = inlined_calls(info, unit, table, scans[u], ranges, base)
            new_lines += logical_lines(lines, old, calls, unit.address_size)
            continue
        if form != FORM_SEC_OFFSET:
            raise Malformed(f"the unit at 0x{unit.offset:x} names its line table by form 0x{form:x}")
        if old not in copied_programs:
            copied_programs[old] = len(new_lines)
            new_lines += lines[old:old + 4 + struct.unpack_from("<I", lines, old)[0]]
        line_programs[u] = copied_programs[old]
        line_fields[u] = field - unit.offset

    new_abbrev = bytearray()
    copied_tables = {}  # old offset -> new, of the tables of the units copied unchanged
    new_offsets = {}  # old entry offset -> new
    unit_offsets = {}  # old unit offset -> new
    layout = []  # (unit, new abbrev offset, pieces, size), or (unit, None, copied bytes, size)
    position = 0
    for u, unit in enumerate(units):
        unit_offsets[unit.offset] = position
        if u in scans:
            table_bytes, pieces, size, offsets = cut_unit(info, unit, u, tables[u], scans[u], kept, where, position,
                                                          line_programs.get(u, 0))
            new_offsets.update(offsets)
            layout.append((unit, len(new_abbrev), pieces, size))
            new_abbrev += table_bytes
        else:
            if unit.abbrev_offset not in copied_tables:
                copied_tables[unit.abbrev_offset] = len(new_abbrev)
                new_abbrev += abbrev[unit.abbrev_offset:read_abbrevs(abbrev, unit.abbrev_offset)[1]]
            body = bytearray(info[unit.offset:unit.end])
            struct.pack_into("<I", body, 8 if unit.version >= 5 else 6, copied_tables[unit.abbrev_offset])
            if u in line_fields:
                struct.pack_into("<I", body, line_fields[u], line_programs[u])
            size = len(body)
            layout.append((unit, None, bytes(body), size))
        position += size

    new_info = bytearray()
    for unit, abbrev_offset, pieces, size in layout:
        start = len(new_info)
        if abbrev_offset is None:
            new_info += pieces
            continue
        new_info += struct.pack("<IHIB", size - 4, unit.version, abbrev_offset, unit.address_size)
        for piece in pieces:
            if isinstance(piece, tuple):
                form, target = piece
                new_info += struct.pack("<I", new_offsets[target] - (start if form == FORM_REF4 else 0))
            else:
                new_info += piece

    new_aranges = bytearray(aranges)
    pos = 0
    while pos < len(new_aranges):
        length, _, info_offset = struct.unpack_from("<IHI", new_aranges, pos)
        if info_offset not in unit_offsets:
            raise Malformed(f".debug_aranges names no unit at 0x{info_offset:x}")
        struct.pack_into("<I", new_aranges, pos + 6, unit_offsets[info_offset])
        pos += 4 + length
    return bytes(new_info), bytes(new_abbrev), bytes(new_aranges), bytes(new_lines)


def section_headers(f):
    """The program's sections: name -> where its header lies in the file."""
    f.seek(0)
    head = f.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", head, pe + 6)
    symbols, symbol_count = struct.unpack_from("<II", head, pe + 12)
    f.seek(symbols + symbol_count * 18)  # the string table: names longer than 8 bytes
    strings = f.read() if symbols else b""
    table = pe + 24 + optional_size
    found = {}
    for i in range(sections):
        header = table + 40 * i
        name = head[header:header + 8].rstrip(b"\0")
        if name.startswith(b"/"):
            start = int(name[1:])
            name = strings[start:strings.index(b"\0", start)]
        found[name.decode("latin-1")] = header
    return found


def set_virtual_sizes(program, sizes):
    """Sets the size in memory of the named sections: objcopy gives an updated section its new size on
    disk but keeps the old one in memory, and the symbol engine refuses a section larger in memory than
    on disk."""
    with open(program, "r+b") as f:
        for name, header in section_headers(f).items():
            if name in sizes:
                f.seek(header + 8)
                f.write(struct.pack("<I", sizes[name]))


# What reading a program's headers and DWARF raises where they are not what the tool knows.
UNREADABLE = (Malformed, IndexError, KeyError, ValueError, struct.error)


def slim_program(objcopy, program):
    """Cuts the program's debug information in place, or leaves the program as it is where there is
    nothing to cut or what there is cannot be read; what was done, in a few words."""
    with tempfile.TemporaryDirectory() as work:
        try:
            with open(program, "rb") as f:
                present = section_headers(f)
            if ".debug_info" not in present:
                return "no debug information, left as it is"
            dumped = {}

            def dump(section):
                """The section's bytes; none for a section the program lacks (objcopy then writes no file)."""
                if section not in present:
                    return b""
                path = os.path.join(work, section[1:])
                subprocess.run([objcopy, "--dump-section", f"{section}={path}", program,
                                os.path.join(work, "copy")], check=True)
                with open(path, "rb") as f:
                    dumped[section] = f.read()
                return dumped[section]

            info = dump(".debug_info")
            versions = sorted({unit.version for unit in read_units(info)})
            if 4 not in versions:
                # A build without -gdwarf-4: its units are the toolchain's libraries' (DWARF 5), or DWARF 5
                # throughout, which the symbol engine does not read.
                return (f"debug information {len(info) / 1e6:.1f} MB in units of DWARF "
                        f"{', '.join(map(str, versions)) or 'none'}, none of DWARF 4 to cut: left as it is")
            # A program whose units need no range lists has no .debug_ranges.
            sections = dict(zip((".debug_info", ".debug_abbrev", ".debug_aranges", ".debug_line"),
                                slim(info, dump(".debug_abbrev"), dump(".debug_aranges"), dump(".debug_line"),
                                     dump(".debug_ranges"))))
            for section, data in sections.items():
                if len(data) > len(dumped.get(section, b"")):
                    raise Malformed(f"{section} would grow into the section after it")
        except UNREADABLE as error:
            # Nothing is written: the program runs the same, only its first call stack is slower.
            return f"debug information left as it is, since it cannot be read: {error.__class__.__name__}: {error}"
        command = [objcopy]
        for section, data in sections.items():
            if section not in dumped:
                continue
            path = os.path.join(work, "new" + section)
            with open(path, "wb") as f:
                f.write(data)
            command += ["--update-section", f"{section}={path}"]
        if ".debug_loc" in present:
            command += ["--remove-section", ".debug_loc"]
        subprocess.run(command + [program], check=True)
        set_virtual_sizes(program, {section: len(data) for section, data in sections.items() if section in dumped})
    return f"debug information {len(info) / 1e6:.1f} MB, of which {len(sections['.debug_info']) / 1e6:.1f} MB kept"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    objcopy, program = sys.argv[1:]
    try:
        outcome = slim_program(objcopy, program)
    except subprocess.CalledProcessError as error:
        sys.exit(f"{os.path.basename(program)}: {os.path.basename(objcopy)} failed (exit status {error.returncode})")
    print(f"{os.path.basename(program)}: {outcome}")


if __name__ == "__main__":
    main()
