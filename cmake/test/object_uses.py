"""The uses of chosen symbols in a relocatable object file (x86-64 or i386
ELF), read from its relocations: each call of such a symbol and each taking
of its address is one use, wherever it is (code or data), however many sit
on one source line.

A use inside a function of the object that only the object can call (a
static helper or one of an anonymous namespace, an inline function of a
header or a template's that the compiler did not inline, a part split off
by the compiler) counts once per way the object reaches it: every call of
that function from elsewhere in the object (through a relocation, or a
direct call that the assembler resolved within one section) and every
taking of its address is followed up to a global function (which other
objects may call: its callers are not followed), a function that nothing in
the object calls, or a reference from data.  So a second caller of such a
helper counts as a second use whether the compiler inlined the helper or
not, as it does when the helper is inlined.

The calls of a chosen function that the object defines itself (a product
function that carries a reviewed use, made an entry point) are uses too,
from every other function of the object.  An instruction that enters the
kernel directly (syscall, sysenter, int $0x80, the 32-bit call through
%gs:0x10), found in the machine code by its bytes wherever they are (inside
another instruction too, where a jump may land), or (for %gs:0x10, however
it is read) by disassembly, is a use of its own kind.  An
object with a section that the compiler does not make (by name, type and
flags: COMPILER_SECTIONS) cannot be read: the linker places a section by
its name, whatever its flags.

Used by the object checks (safe_open_objects.py, decoder_objects.py).
"""
import bisect
import re
import struct
import subprocess

SHT_SYMTAB, SHT_RELA, SHT_REL, SHT_SYMTAB_SHNDX = 2, 4, 9, 18
SHF_ALLOC, SHF_EXECINSTR = 0x2, 0x4
STT_FUNC, STT_SECTION, STT_GNU_IFUNC = 2, 3, 10
STB_GLOBAL = 1
SHN_UNDEF, SHN_LORESERVE, SHN_XINDEX = 0, 0xff00, 0xffff
EM_386, EM_X86_64 = 3, 62

RELOC_NAMES = {
    EM_X86_64: {1: "R_X86_64_64", 2: "R_X86_64_PC32", 4: "R_X86_64_PLT32", 9: "R_X86_64_GOTPCREL",
                10: "R_X86_64_32", 11: "R_X86_64_32S", 24: "R_X86_64_PC64",
                41: "R_X86_64_GOTPCRELX", 42: "R_X86_64_REX_GOTPCRELX"},
    EM_386: {1: "R_386_32", 2: "R_386_PC32", 3: "R_386_GOT32", 4: "R_386_PLT32", 9: "R_386_GOTOFF",
             43: "R_386_GOT32X"},
}
# PC-relative relocations: a call's field holds target - (field + 4).
PC_RELATIVE = {EM_X86_64: {2, 4, 24}, EM_386: {2, 4}}

# Which relocations are read is decided by the section's type and flags,
# never by its name, which any source can choose: every section that is
# loaded (SHF_ALLOC) is read, whatever its name (data placed in a section
# named .gnu.opener or .note.opener is loaded like any other); sections that
# are not loaded (debug information, comments) are not.  The unwinding
# tables the compiler makes (.eh_frame, of type PROGBITS or X86_64_UNWIND,
# and .gcc_except_table) point at every function of the object, which is no
# call of it: there only a reference to an undefined symbol counts (an
# entry point has no business in an unwinding table).
SHT_X86_64_UNWIND = 0x70000001
UNWIND_TABLES = {".eh_frame", ".gcc_except_table"}
COLD_PART = re.compile(r"\.cold(\.\d+)?$")


class Use:
    """One relocation against a chosen symbol."""

    def __init__(self, symbol, section, offset, kind, reloc, function):
        self.symbol = symbol          # the symbol's name
        self.section = section        # name of the section holding the reference
        self.offset = offset          # offset of the relocated field in it
        self.kind = kind              # "call" or "address"
        self.reloc = reloc            # the relocation's type, named
        self.function = function      # Function holding it, or None (data)
        self.paths = []               # [[(Function, via)]]: the ways the object reaches it


class Function:
    def __init__(self, index, name, section, value, size, is_global):
        self.index = index
        self.name = name
        self.section = section
        self.value = value
        self.size = size
        self.is_global = is_global
        self.parent = self            # a cold part's function


class ElfObject:
    """Sections, symbols and relocations of one relocatable ELF file."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF":
            raise ValueError(f"{path}: not an ELF file")
        self.is64 = d[4] == 2
        end = "<" if d[5] == 1 else ">"
        self.end = end
        if self.is64:
            (_, _, self.machine, _, _, _, shoff, _, _, _, _, shentsize, shnum,
             shstrndx) = struct.unpack_from(end + "16sHHIQQQIHHHHHH", d, 0)
            shfmt = end + "IIQQQQIIQQ"
        else:
            (_, _, self.machine, _, _, _, shoff, _, _, _, _, shentsize, shnum,
             shstrndx) = struct.unpack_from(end + "16sHHIIIIIHHHHHH", d, 0)
            shfmt = end + "IIIIIIIIII"
        first = struct.unpack_from(shfmt, d, shoff)
        if shnum == 0:
            shnum = first[5]
        if shstrndx == SHN_XINDEX:
            shstrndx = first[6]
        self.sections = [struct.unpack_from(shfmt, d, shoff + k * shentsize) for k in range(shnum)]
        names = self.sections[shstrndx]
        self.section_names = [self._string(names[4] + s[0]) for s in self.sections]
        self._read_symbols()

    def _string(self, at):
        return self.data[at:self.data.index(b"\0", at)].decode("utf-8", "replace")

    def _read_symbols(self):
        d, end = self.data, self.end
        self.symbols = []
        symtab = next((k for k, s in enumerate(self.sections) if s[1] == SHT_SYMTAB), None)
        if symtab is None:
            return
        self.symtab = symtab
        sh = self.sections[symtab]
        strings = self.sections[sh[6]][4]
        xindex = next((s for s in self.sections if s[1] == SHT_SYMTAB_SHNDX and s[6] == symtab), None)
        fmt, size = (end + "IBBHQQ", 24) if self.is64 else (end + "IIIBBH", 16)
        for k in range(sh[5] // size):
            if self.is64:
                name, info, _, shndx, value, length = struct.unpack_from(fmt, d, sh[4] + k * size)
            else:
                name, value, length, info, _, shndx = struct.unpack_from(fmt, d, sh[4] + k * size)
            if shndx == SHN_XINDEX and xindex:
                shndx = struct.unpack_from(end + "I", d, xindex[4] + 4 * k)[0]
            self.symbols.append((self._string(strings + name) if name else "", info >> 4, info & 0xf,
                                 shndx, value, length))

    def relocations(self):
        """(section index, offset, type, symbol index, addend) of every
        relocation of a loaded (SHF_ALLOC) section, whatever its name."""
        d, end = self.data, self.end
        for s in self.sections:
            if s[1] not in (SHT_REL, SHT_RELA) or s[6] != getattr(self, "symtab", -1):
                continue
            target = s[7]
            ts = self.sections[target]
            if not ts[2] & SHF_ALLOC:
                continue
            rela = s[1] == SHT_RELA
            if self.is64:
                fmt, size = (end + "QQq", 24) if rela else (end + "QQ", 16)
            else:
                fmt, size = (end + "IIi", 12) if rela else (end + "II", 8)
            for k in range(s[5] // size):
                fields = struct.unpack_from(fmt, d, s[4] + k * size)
                offset, info = fields[0], fields[1]
                sym, typ = (info >> 32, info & 0xffffffff) if self.is64 else (info >> 8, info & 0xff)
                if rela:
                    addend = fields[2]
                else:
                    # The addend is in the field itself (i386).
                    at = ts[4] + offset
                    addend = struct.unpack_from(end + "i", d, at)[0] if ts[1] != 8 and at + 4 <= len(d) else 0
                yield target, offset, typ, sym, addend

    def is_unwind_table(self, section):
        """True for an unwinding table of the compiler's (not code)."""
        s = self.sections[section]
        return (self.section_names[section] in UNWIND_TABLES and s[1] in (SHT_PROGBITS, SHT_X86_64_UNWIND)
                and not s[2] & SHF_EXECINSTR)

    def bytes_before(self, section, offset, count):
        s = self.sections[section]
        if s[1] == 8:  # SHT_NOBITS
            return b""
        start = max(offset - count, 0)
        return bytes(count - (offset - start)) + self.data[s[4] + start:s[4] + offset]


ET_REL = 1

# The sections the compiler makes, by name, with their types and flags (the
# group flag aside).  The linker chooses where an input section goes by its
# name, not by its flags: its default script puts a section named .stub or
# .gnu.linkonce.t.* into the program's code whatever flags it has, and the
# assembler forces the code flags only on the names it knows.  So the
# kernel-entry search (executable sections) and the use count (loaded
# sections) hold only for an object whose every section is one of these;
# any other name, or one of these names with other flags or another type
# (code in .data, a .text that is not executable), fails the object: its
# code could be placed where the check does not look.
SHF_WRITE, SHF_MERGE, SHF_STRINGS, SHF_INFO_LINK, SHF_GROUP, SHF_TLS, SHF_COMPRESSED = (
    0x1, 0x10, 0x20, 0x40, 0x200, 0x400, 0x800)
SHT_NOTE, SHT_INIT_ARRAY, SHT_FINI_ARRAY, SHT_GROUP = 7, 14, 15, 17
_A, _W, _X = SHF_ALLOC, SHF_WRITE, SHF_EXECINSTR
COMPILER_SECTIONS = [
    (re.compile(r"\.text(\..+)?"), {1}, {_A | _X}),
    (re.compile(r"\.rodata(\..+)?"), {1}, {_A, _A | SHF_MERGE, _A | SHF_MERGE | SHF_STRINGS}),
    (re.compile(r"\.data(\..+)?"), {1}, {_W | _A}),
    (re.compile(r"\.bss(\..+)?"), {8}, {_W | _A}),
    (re.compile(r"\.tdata(\..+)?"), {1}, {_W | _A | SHF_TLS}),
    (re.compile(r"\.tbss(\..+)?"), {8}, {_W | _A | SHF_TLS}),
    (re.compile(r"\.init_array(\.\d+)?"), {SHT_INIT_ARRAY}, {_W | _A}),
    (re.compile(r"\.fini_array(\.\d+)?"), {SHT_FINI_ARRAY}, {_W | _A}),
    (re.compile(r"\.eh_frame"), {1, 0x70000001}, {_A}),
    (re.compile(r"\.gcc_except_table(\..+)?"), {1}, {_A}),
    (re.compile(r"\.comment"), {1}, {SHF_MERGE | SHF_STRINGS}),
    (re.compile(r"\.note\.GNU-stack"), {1}, {0}),
    (re.compile(r"\.note\.gnu\.property"), {SHT_NOTE}, {_A}),
    (re.compile(r"\.debug_[a-z_]+"), {1}, {0, SHF_MERGE | SHF_STRINGS, SHF_COMPRESSED,
                                            SHF_MERGE | SHF_STRINGS | SHF_COMPRESSED}),
    (re.compile(r"\.group"), {SHT_GROUP}, {0}),
    (re.compile(r"\.rela?\..+"), {SHT_REL, SHT_RELA}, {SHF_INFO_LINK}),
    (re.compile(r"\.symtab"), {SHT_SYMTAB}, {0}),
    (re.compile(r"\.symtab_shndx"), {SHT_SYMTAB_SHNDX}, {0}),
    (re.compile(r"\.(sh)?strtab"), {3}, {0}),
]


def foreign_sections(elf):
    """[(name, type, flags)] of the sections of ELF that the compiler does
    not make (COMPILER_SECTIONS), the empty first section aside."""
    foreign = []
    for k, s in enumerate(elf.sections):
        if k == 0:
            continue
        name, typ, flags = elf.section_names[k], s[1], s[2] & ~SHF_GROUP
        if not any(pattern.fullmatch(name) and typ in types and flags in flag_sets
                   for pattern, types, flag_sets in COMPILER_SECTIONS):
            foreign.append((name, typ, flags))
    return foreign


def flags_text(flags):
    """The section flags as the assembler spells them ("ax", "a", "" ...)."""
    letters = [(SHF_WRITE, "w"), (SHF_ALLOC, "a"), (SHF_EXECINSTR, "x"), (SHF_MERGE, "M"),
               (SHF_STRINGS, "S"), (SHF_INFO_LINK, "I"), (SHF_TLS, "T"), (SHF_COMPRESSED, "C")]
    text = "".join(letter for bit, letter in letters if flags & bit)
    rest = flags & ~sum(bit for bit, _ in letters)
    return text + (f"+{rest:#x}" if rest else "")


def unreadable(path):
    """Why the uses of object PATH cannot be read from its machine code's
    relocations, or None when they can: it must be a relocatable x86-64 or
    i386 ELF file that holds no link-time optimisation's intermediate code
    (.gnu.lto_* sections: its calls are in that code, with no relocation,
    and the code the linker makes from it is not this object's) and no
    section that the compiler does not make (foreign_sections)."""
    with open(path, "rb") as f:
        head = f.read(20)
    if head[:4] != b"\x7fELF" or len(head) < 20:
        return "not an ELF object file"
    end = "<" if head[5] == 1 else ">"
    typ, machine = struct.unpack_from(end + "HH", head, 16)
    if typ != ET_REL:
        return "not a relocatable object file (a program, a library or a core file)"
    if machine not in RELOC_NAMES:
        return f"an object for machine {machine}, neither x86-64 nor i386"
    elf = ElfObject(path)
    lto = sorted(n for n in elf.section_names if n.startswith((".gnu.lto_", ".gnu.lto.")))
    if lto:
        return "intermediate code of link-time optimisation (.gnu.lto_* sections): its calls leave no relocation"
    foreign = foreign_sections(elf)
    if foreign:
        listed = ", ".join(f'{name} (type {typ}, flags "{flags_text(flags)}")' for name, typ, flags in foreign)
        return (f"a section the compiler does not make: {listed}; the linker places a section by its name "
                "(.stub and .gnu.linkonce.t.* go into the program's code whatever their flags), so the check "
                "cannot tell where its content runs")
    return None


# The instructions that enter the kernel directly: each one can open,
# create, remove or rename a file by name without any call the relocations
# show (inline assembly, or a copy of the C library's system call stub).
# The 32-bit C library enters the kernel through the vDSO pointer at
# %gs:0x10, so that indirect call counts as one too.  Their bytes are
# searched everywhere in the machine code, not only where the disassembly
# starts an instruction: a jump into the middle of another instruction
# (mov $0x50f,%ax: 66 b8 0f 05) runs the bytes inside it as a system call.
# Those inside another instruction are named apart (bytes:NAME, beside
# insn:NAME for an instruction of its own), so that a review can clear the
# many that are only part of a constant or an address.
SYSTEM_CALL_BYTES = {b"\x0f\x05": "syscall", b"\x0f\x34": "sysenter", b"\xcd\x80": "int0x80",
                     b"\x65\xff\x15\x10\x00\x00\x00": "gs0x10",
                     b"\x65\xff\x14\x25\x10\x00\x00\x00": "gs0x10"}
SYSTEM_CALL_ENTRIES = {f"{kind}:{name}" for kind in ("insn", "bytes") for name in set(SYSTEM_CALL_BYTES.values())}
INSTRUCTION_START = re.compile(r"^\s*([0-9a-f]+):\s")
SHT_PROGBITS, SHT_NOBITS = 1, 8


def system_calls(path, elf=None):
    """[(section index, offset, entry)] of the bytes of the instructions
    that enter the kernel directly wherever they are in the machine code of
    object PATH (every executable section, whatever its name and type: the
    linker loads a section of type NOTE with the executable flag as code):
    entry is insn:NAME where an instruction starts with them and bytes:NAME
    where they lie inside another instruction, NAME being syscall,
    sysenter, int0x80 or gs0x10 (the 32-bit call through %gs:0x10); and
    insn:gs0x10 for every instruction with a %gs-based operand that carries
    no TLS relocation, and in a 32-bit object for those with such an %fs-,
    %es- or %ds-based operand or a write to a segment register
    (gs_operands).  Only a section that holds such bytes
    is disassembled."""
    elf = elf or ElfObject(path)
    hits = []
    for k, s in enumerate(elf.sections):
        if s[1] == SHT_NOBITS or not s[2] & SHF_EXECINSTR:
            continue
        body = elf.data[s[4]:s[4] + s[5]]
        for pattern, name in SYSTEM_CALL_BYTES.items():
            at = body.find(pattern)
            while at >= 0:
                hits.append((k, at, name))
                at = body.find(pattern, at + 1)
    gs = gs_operands(path, elf)
    if not hits:
        return gs
    hits = [h for h in hits if (h[0], h[1], "insn:" + h[2]) not in gs]
    names = sorted({elf.section_names[k] for k, _, _ in hits})
    out = subprocess.run(["objdump", "-dw", "--no-show-raw-insn"] + [f"--section={s}" for s in names] + [path],
                         check=True, capture_output=True, text=True).stdout
    # The offsets where an instruction starts, by section name (sections of
    # one name, one per group, together: an offset that starts an
    # instruction in any of them counts as a start, and is named insn:).
    starts = {}
    section = None
    for line in out.splitlines():
        if line.startswith("Disassembly of section "):
            section = line[len("Disassembly of section "):].rstrip(":")
            continue
        m = INSTRUCTION_START.match(line)
        if m and section is not None:
            starts.setdefault(section, set()).add(int(m.group(1), 16))
    return sorted(set(gs) | {(k, at, ("insn:" if at in starts.get(elf.section_names[k], ()) else "bytes:") + name)
                             for k, at, name in hits})


# A memory operand based on %gs: the 32-bit C library keeps the vDSO's
# kernel entry at %gs:0x10, and any instruction that reads it (a mov to a
# register called later, a call through a register holding 0x10, a 16-bit
# address) reaches the kernel as the call through %gs:0x10 does.  The
# compiler's own %gs operands are its thread-local variables, whose
# displacement or address carries a TLS relocation on the same
# instruction; every other %gs operand counts as the kernel entry.  In
# 32-bit code the same selector can be copied into another segment
# register (mov %gs,%cx; mov %cx,%fs) and the entry read through that one:
# there an operand based on %fs, %es or %ds without a TLS relocation counts
# too (but for the string instructions, whose %es:/%ds: operands the
# disassembler always spells out), and so does every instruction that
# writes a segment register (mov or pop into one, lds, les, lfs, lgs, lss),
# as the compiler writes none: with none written, %es and %ds stay the
# flat segments the kernel set.
GS_OPERAND = re.compile(r"%gs:")
SEGMENT_OPERAND_32 = re.compile(r"%(gs|fs|es|ds):")
STRING_INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s+(?:(?:rep[a-z]*|notrack|lock|data16|addr16)\s+)*"
                                r"(movs|stos|lods|scas|cmps|ins|outs)[bwlq]?\s")
SEGMENT_WRITE_32 = re.compile(r"^\s*[0-9a-f]+:\s+(?:(?:mov[wl]?|movsw|movzw)\s+\S+,%(es|ds|fs|gs|ss)\b"
                              r"|pop[wl]?\s+%(es|ds|fs|gs|ss)\b|l(ds|es|fs|gs|ss)[wl]?\s)")
RELOCATION_LINE = re.compile(r"^\s*([0-9a-f]+):\s+(R_386_\S+|R_X86_64_\S+)")
TLS_RELOCATION = re.compile(r"R_386_TLS_|R_X86_64_(TPOFF|DTPOFF|GOTTPOFF|TLS)")


def gs_operands(path, elf):
    """[(section index, offset, "insn:gs0x10")] of the instructions of
    object PATH's executable sections with a %gs-based memory operand that
    carries no TLS relocation; in a 32-bit object, also those with such an
    %fs-, %es- or %ds-based operand (string instructions aside) and those
    that write a segment register."""
    if elf.is64:
        sections = [k for k, s in enumerate(elf.sections) if s[1] != SHT_NOBITS and s[2] & SHF_EXECINSTR
                    and b"\x65" in elf.data[s[4]:s[4] + s[5]]]
    else:
        sections = [k for k, s in enumerate(elf.sections) if s[1] != SHT_NOBITS and s[2] & SHF_EXECINSTR
                    and s[5] > 0]

    def flagged(line):
        if TLS_RELOCATION.search(line):
            return False
        if elf.is64:
            return bool(GS_OPERAND.search(line))
        if STRING_INSTRUCTION.search(line):
            return bool(re.search(r"%(gs|fs):", line))
        return bool(SEGMENT_OPERAND_32.search(line))

    if not sections:
        return []
    names = sorted({elf.section_names[k] for k in sections})
    out = subprocess.run(["objdump", "-dwr", "--no-show-raw-insn"] + [f"--section={n}" for n in names] + [path],
                         check=True, capture_output=True, text=True).stdout
    index = {}
    for k in sections:
        index.setdefault(elf.section_names[k], k)
    found = []
    section, pending, writes = None, None, False

    def settle():
        if pending is not None and section in index:
            found.append((index[section], pending, "insn:gs0x10"))

    for line in out.splitlines():
        if line.startswith("Disassembly of section "):
            settle()
            pending = None
            section = line[len("Disassembly of section "):].rstrip(":")
            continue
        r = RELOCATION_LINE.match(line)
        if r:
            if pending is not None and not writes and TLS_RELOCATION.search(r.group(2)):
                pending = None
            continue
        m = INSTRUCTION_START.match(line)
        if m:
            settle()
            # A segment register written counts whatever relocation its
            # source carries.
            writes = not elf.is64 and bool(SEGMENT_WRITE_32.search(line))
            # objdump -w prints an instruction's relocations on its line.
            pending = int(m.group(1), 16) if writes or flagged(line) else None
    settle()
    return found


def _kind(elf, section, offset):
    """"call" when the relocated field is the operand of a call or jump (a
    direct one, a conditional jump, or one through the GOT), else
    "address"."""
    if not elf.sections[section][2] & SHF_EXECINSTR:
        return "address"
    before = elf.bytes_before(section, offset, 2)
    if len(before) < 2:
        return "address"
    if before[1] in (0xe8, 0xe9):
        return "call"
    if before[0] == 0x0f and 0x80 <= before[1] <= 0x8f:
        return "call"
    if before[0] == 0xff and before[1] in (0x15, 0x25, 0x93, 0xa3):
        return "call"
    return "address"


def _direct_references(path, section_names):
    """(section, offset, end, target offset, "call" or "address") of the
    calls, jumps and address loads (lea) that the assembler may have resolved
    within a section, end being the offset of the next instruction, from
    objdump."""
    out = subprocess.run(["objdump", "-dw", "--no-show-raw-insn"] +
                         [f"--section={s}" for s in sorted(section_names)] + [path],
                         check=True, capture_output=True, text=True).stdout
    section = None
    found = []
    insn = re.compile(r"^\s*([0-9a-f]+):\s")
    jump = re.compile(r"^\s*([0-9a-f]+):\s+(?:bnd\s+|notrack\s+)?(?:call|jmp|j[a-z]{1,3})\w*\s+([0-9a-f]+) <")
    load = re.compile(r"^\s*([0-9a-f]+):\s+lea\w*\s.*#\s*([0-9a-f]+) <")
    pending = None
    for line in out.splitlines():
        if line.startswith("Disassembly of section "):
            section = line[len("Disassembly of section "):].rstrip(":")
            pending = None
            continue
        m = insn.match(line)
        if not m or not section:
            continue
        at = int(m.group(1), 16)
        if pending:
            found.append(pending[:2] + (at,) + pending[2:])
            pending = None
        m = jump.match(line)
        kind = "call"
        if not m:
            m = load.match(line)
            kind = "address"
        if m:
            pending = (section, at, int(m.group(2), 16), kind)
    if pending:
        found.append(pending[:2] + (pending[1] + 16,) + pending[2:])
    return found


def uses(path, chosen, max_paths=10000, defined=None):
    """[Use] for every relocation of object PATH against an undefined symbol
    for which chosen(name) is true, for every instruction that enters the
    kernel directly, or its bytes inside another instruction, for which
    chosen('insn:' or 'bytes:' + its name: syscall, sysenter, int0x80,
    gs0x10) is true, and for every reference from elsewhere in the
    object to a function defined in it for which defined(name) is true,
    each with the ways the object reaches it (Use.paths; its count is the
    number of uses it stands for)."""
    elf = ElfObject(path)
    defined = defined or (lambda name: False)
    pc_relative = PC_RELATIVE.get(elf.machine, set())
    names = RELOC_NAMES.get(elf.machine, {})

    functions = {}
    by_section = {}
    for index, (name, bind, typ, shndx, value, size) in enumerate(elf.symbols):
        if typ in (STT_FUNC, STT_GNU_IFUNC) and SHN_UNDEF < shndx < SHN_LORESERVE:
            f = Function(index, name, shndx, value, size, bind == STB_GLOBAL)
            functions[index] = f
            by_section.setdefault(shndx, []).append(f)
    for fs in by_section.values():
        fs.sort(key=lambda f: f.value)
    # One function per start: a global one before the local aliases the
    # compiler gives it (NAME.localalias).
    starts = {}
    for f in sorted(functions.values(), key=lambda f: f.is_global):
        starts[(f.section, f.value)] = f
    named = {f.name: f for f in functions.values()}
    for f in functions.values():
        m = COLD_PART.search(f.name)
        if m and f.name[:m.start()] in named:
            f.parent = named[f.name[:m.start()]]

    def function_at(section, offset):
        fs = by_section.get(section)
        if not fs:
            return None
        k = bisect.bisect_right([f.value for f in fs], offset) - 1
        if k < 0:
            return None
        f = fs[k]
        if f.size and offset >= f.value + f.size:
            return None
        return starts.get((f.section, f.value), f).parent

    found = []
    callers = {}      # Function -> [(caller Function or None, how)]
    relocated = {}    # section -> set of relocated offsets
    for section, offset, typ, sym, addend in elf.relocations():
        relocated.setdefault(section, set()).add(offset)
        if sym >= len(elf.symbols):
            continue
        name, _, styp, shndx, value, _ = elf.symbols[sym]
        caller = function_at(section, offset)
        if shndx != SHN_UNDEF and elf.is_unwind_table(section):
            continue
        if shndx == SHN_UNDEF:
            if name and chosen(name):
                found.append(Use(name, elf.section_names[section], offset, _kind(elf, section, offset),
                                 names.get(typ, str(typ)), caller))
            continue
        if styp == STT_SECTION:
            target = starts.get((shndx, value + addend + (4 if typ in pc_relative else 0)))
        else:
            target = starts.get((shndx, value)) or functions.get(sym)
        if target is not None and target.parent is not caller:
            kind = _kind(elf, section, offset)
            how = "call" if kind == "call" else \
                f"address in {elf.section_names[section]}" if caller is None else "address"
            callers.setdefault(target.parent, []).append((caller, how))
            if target.parent.is_global and defined(target.parent.name):
                found.append(Use(target.parent.name, elf.section_names[section], offset, kind,
                                 names.get(typ, str(typ)), caller))

    read = set()

    def read_direct(sections):
        """Adds the references that the assembler resolved within each of
        sections (not read before) to the callers; [(callee, Use)] of those
        that reach a defined function that defined() chooses."""
        sections = set(sections) - read
        read.update(sections)
        index = {elf.section_names[s]: s for s in sections}
        chosen_here = []
        if not index:
            return chosen_here
        for sname, at, end, target, kind in _direct_references(path, index):
            s = index.get(sname)
            if s is None or any(at < o < end for o in relocated.get(s, ())):
                continue
            callee = starts.get((s, target))
            caller = function_at(s, at)
            if callee is not None and callee.parent is not caller:
                callers.setdefault(callee.parent, []).append((caller, kind))
                if callee.parent.is_global and defined(callee.parent.name):
                    chosen_here.append(Use(callee.parent.name, sname, at, kind, "direct", caller))
        return chosen_here

    # A call of a chosen defined function that the assembler resolved within
    # its section (through a local alias) left no relocation.
    found += read_direct({f.section for f in functions.values()
                          if f.is_global and defined(f.name) and len(by_section.get(f.section, [])) > 1})

    if any(chosen(n) for n in SYSTEM_CALL_ENTRIES):
        for section, offset, name in system_calls(path, elf):
            if chosen(name):
                found.append(Use(name, elf.section_names[section], offset, "call", "instruction",
                                 function_at(section, offset)))
    if not found:
        return found

    def reaching(seeds):
        """The functions from which the object reaches one of seeds."""
        seen = set(seeds)
        todo = list(seeds)
        while todo:
            f = todo.pop()
            for caller, _ in callers.get(f, []):
                if caller is not None and caller not in seen:
                    seen.add(caller)
                    todo.append(caller)
        return seen

    # A helper that the assembler called, or whose address it loaded, within
    # its own section left no relocation: those references are read from the
    # disassembly of the sections that hold such a helper beside other code.
    wrappers = reaching({u.function for u in found if u.function is not None})
    while True:
        sections = {f.section for f in wrappers
                    if not f.is_global and len(by_section.get(f.section, [])) > 1} - read
        if not sections:
            break
        # Calls of a chosen defined function found here were found above
        # (its section was read first) or are in a section read now.
        found += read_direct(sections)
        wrappers = reaching(wrappers | {u.function for u in found if u.function is not None})

    def paths(f, on_path, budget):
        """The ways up from f: [[(Function, how)]] (innermost first)."""
        if f.is_global:
            return [[(f, "")]]
        outer = [(c, how) for c, how in callers.get(f, []) if c not in on_path]
        result = []
        if not outer:
            result.append([(f, "")])
        for caller, how in outer:
            if len(result) >= budget:
                break
            if caller is None:
                result.append([(f, ""), (None, how)])
                continue
            for rest in paths(caller, on_path | {f}, budget - len(result)):
                result.append([(f, how)] + rest)
        return result

    for u in found:
        u.paths = [[]] if u.function is None else paths(u.function, frozenset(), max_paths)
    return found


def describe(path, demangle=lambda name: name):
    """One way up to a use, for a message: 'f <- g <- address taken in h'."""
    parts = []
    how = ""
    for f, next_how in path:
        prefix = "address taken in " if how.startswith("address") else ""
        parts.append(next_how if f is None else prefix + demangle(f.name))
        how = next_how
    return " <- ".join(parts)
