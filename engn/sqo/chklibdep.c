/* chklibdep.c - the ELF library-dependency checker (see chklibdep.h).
 *
 * Written in C: the abandon point set by setjmp in checkLibraryDependency
 * and the longjmp in logErrorAndExit only ever cross C frames.
 *
 * Both file classes go through one walk, driven by the offsets and sizes of
 * the class's <elf.h> structures.  Every structure is located by an offset
 * into the image that is checked twice before it is read: the position must
 * not wrap around (neither as a number nor as an address), and the position
 * plus the structure's size must lie within the image.  Fields are copied
 * out with memcpy, as the file puts no alignment on its own offsets.
 */
#define _GNU_SOURCE
#include "chklibdep.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

_Static_assert(sizeof(jmp_buf) == 200, "the exported jump buffer is 200 bytes");

jmp_buf jumpBuffer;

void logErrorAndExit(int code, char const* format, ...)
{
    /* The text is the error's description only; nothing is written. */
    (void)format;
    longjmp(jumpBuffer, code != 0 ? code : EIO);
}

/* Where the fields of one file class lie, and how wide they are. */
struct ElfLayout {
    size_t ehdrSize;
    size_t phoff, shoff, phentsize, phnum, shnum, shstrndx; /* in the file header */
    unsigned addrWidth;                                     /* 8 or 4 */
    size_t shdrSize, shName, shType, shOffset;              /* section header */
    size_t phdrSize, phType, phOffset;                      /* program header */
    size_t dynSize, dynVal;                                 /* dynamic entry */
};

static const struct ElfLayout kElf64 = {
    sizeof(Elf64_Ehdr),
    offsetof(Elf64_Ehdr, e_phoff), offsetof(Elf64_Ehdr, e_shoff), offsetof(Elf64_Ehdr, e_phentsize),
    offsetof(Elf64_Ehdr, e_phnum), offsetof(Elf64_Ehdr, e_shnum), offsetof(Elf64_Ehdr, e_shstrndx),
    8,
    sizeof(Elf64_Shdr), offsetof(Elf64_Shdr, sh_name), offsetof(Elf64_Shdr, sh_type),
    offsetof(Elf64_Shdr, sh_offset),
    sizeof(Elf64_Phdr), offsetof(Elf64_Phdr, p_type), offsetof(Elf64_Phdr, p_offset),
    sizeof(Elf64_Dyn), offsetof(Elf64_Dyn, d_un),
};

static const struct ElfLayout kElf32 = {
    sizeof(Elf32_Ehdr),
    offsetof(Elf32_Ehdr, e_phoff), offsetof(Elf32_Ehdr, e_shoff), offsetof(Elf32_Ehdr, e_phentsize),
    offsetof(Elf32_Ehdr, e_phnum), offsetof(Elf32_Ehdr, e_shnum), offsetof(Elf32_Ehdr, e_shstrndx),
    4,
    sizeof(Elf32_Shdr), offsetof(Elf32_Shdr, sh_name), offsetof(Elf32_Shdr, sh_type),
    offsetof(Elf32_Shdr, sh_offset),
    sizeof(Elf32_Phdr), offsetof(Elf32_Phdr, p_type), offsetof(Elf32_Phdr, p_offset),
    sizeof(Elf32_Dyn), offsetof(Elf32_Dyn, d_un),
};

_Static_assert(sizeof(Elf64_Shdr) == 64 && sizeof(Elf32_Shdr) == 40, "section header sizes");
_Static_assert(sizeof(Elf64_Phdr) == 56 && sizeof(Elf32_Phdr) == 32, "program header sizes");
_Static_assert(sizeof(Elf64_Dyn) == 16 && sizeof(Elf32_Dyn) == 8, "dynamic entry sizes");
_Static_assert(offsetof(Elf64_Ehdr, e_phoff) == 32 && offsetof(Elf32_Ehdr, e_phoff) == 28, "e_phoff");
_Static_assert(offsetof(Elf64_Ehdr, e_shoff) == 40 && offsetof(Elf32_Ehdr, e_shoff) == 32, "e_shoff");
_Static_assert(offsetof(Elf64_Ehdr, e_phentsize) == 54 && offsetof(Elf32_Ehdr, e_phentsize) == 42,
               "e_phentsize");
_Static_assert(offsetof(Elf64_Ehdr, e_shstrndx) == 62 && offsetof(Elf32_Ehdr, e_shstrndx) == 50,
               "e_shstrndx");

/* A little-endian unsigned field of width 2, 4 or 8 at a checked position. */
static uint64_t field(const char* image, uint64_t position, unsigned width)
{
    uint64_t v = 0;
    if (width == 8) {
        memcpy(&v, image + position, 8);
    } else if (width == 4) {
        uint32_t w;
        memcpy(&w, image + position, 4);
        v = w;
    } else {
        uint16_t w;
        memcpy(&w, image + position, 2);
        v = w;
    }
    return v;
}

/* The position base + add of an object of objectSize bytes named what; it
 * abandons the check when the position wraps or the object does not lie
 * wholly within the image. */
static uint64_t locate(char* path, const char* image, unsigned long size, uint64_t base, uint64_t add,
                       uint64_t objectSize, const char* what)
{
    if (add > UINT64_MAX - base) {
        logErrorAndExit(ENOEXEC, "Internal Error: computed binary address (%s) negative for file: %s.", what,
                        path);
    }
    const uint64_t position = base + add;
    if (position > (uint64_t)(UINTPTR_MAX - (uintptr_t)image)) {
        logErrorAndExit(ENOEXEC, "Internal Error: computed binary address (%s) negative for file: %s.", what,
                        path);
    }
    if (position > size || objectSize > size - position) {
        logErrorAndExit(ENOEXEC, "File (%s) too small to contain %s.", path, what);
    }
    return position;
}

static int walk(const struct ElfLayout* l, char* path, char const** libraries, char* image, unsigned long size)
{
    if (size < l->ehdrSize) {
        logErrorAndExit(ENOEXEC, "File (%s) too small to contain %s.", path, "Elf_Ehdr");
    }
    const uint64_t phentsize = field(image, l->phentsize, 2);
    if (phentsize != l->phdrSize) {
        logErrorAndExit(ENOEXEC, "section size was read as %d, not %d!\n", (int)phentsize, (int)l->phdrSize);
    }

    /* The section headers and the section-name string table. */
    const uint64_t shoff = field(image, l->shoff, l->addrWidth);
    locate(path, image, size, shoff, 0, l->shdrSize, "Elf_Shdr");
    const uint64_t shstrndx = field(image, l->shstrndx, 2);
    const uint64_t shstrHeader = locate(path, image, size, shoff, shstrndx * l->shdrSize, l->shdrSize, "Elf_Shdr");
    if (field(image, shstrHeader + l->shType, 4) != SHT_STRTAB) {
        logErrorAndExit(ENOEXEC, "Section header string table not found in file '%s'.", path);
    }
    const uint64_t shstr =
        locate(path, image, size, field(image, shstrHeader + l->shOffset, l->addrWidth), 0, 1, "string table");

    /* The whole section-header table lies in the file before any of it is
     * walked: a count that runs past the end is a format error even when
     * ".dynstr" comes before the end. */
    const uint64_t shnum = field(image, l->shnum, 2);
    locate(path, image, size, shoff, 0, shnum * l->shdrSize, "Elf_Shdr");

    /* The dynamic string table: the first string table named ".dynstr". */
    int found = 0;
    uint64_t dynstr = 0;
    for (uint64_t i = 0; i < shnum && !found; ++i) {
        const uint64_t header = locate(path, image, size, shoff, i * l->shdrSize, l->shdrSize, "Elf_Shdr");
        const uint64_t name =
            locate(path, image, size, shstr, field(image, header + l->shName, 4), 8, "section name");
        if (field(image, header + l->shType, 4) == SHT_STRTAB && memcmp(image + name, ".dynstr", 8) == 0) {
            dynstr = locate(path, image, size, field(image, header + l->shOffset, l->addrWidth), 0, 1,
                            "dyn string table");
            found = 1;
        }
    }
    if (!found) {
        logErrorAndExit(ENOEXEC, "Cannot find dynamic string table in file '%s'.", path);
    }

    /* The dynamic segment: the last program header of type PT_DYNAMIC. */
    const uint64_t phoff = field(image, l->phoff, l->addrWidth);
    locate(path, image, size, phoff, 0, l->phdrSize, "Elf_Phdr");
    const uint64_t phnum = field(image, l->phnum, 2);
    found = 0;
    uint64_t dynamic = 0;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t header = locate(path, image, size, phoff, i * l->phdrSize, l->phdrSize, "Elf_Phdr");
        if (field(image, header + l->phType, 4) == PT_DYNAMIC) {
            dynamic = field(image, header + l->phOffset, l->addrWidth);
            found = 1;
        }
    }
    if (!found) {
        logErrorAndExit(ENOEXEC, "No dynamic segment found.");
    }
    locate(path, image, size, dynamic, 0, l->dynSize, "Elf_Dyn");

    /* The needed-library entries, up to the end entry.  Every entry lies in
     * the image, so the count stays below size / dynSize. */
    for (uint64_t k = 0;; ++k) {
        const uint64_t entry = locate(path, image, size, dynamic, k * l->dynSize, l->dynSize, "Elf_Dyn");
        const uint64_t tag = field(image, entry, l->addrWidth);
        if (tag == DT_NULL) {
            break;
        }
        if (tag != DT_NEEDED) {
            continue;
        }
        const uint64_t name =
            locate(path, image, size, dynstr, field(image, entry + l->dynVal, l->addrWidth), 1, "needed library");
        const size_t length = strnlen(image + name, size - name);
        for (char const** library = libraries; library && *library; ++library) {
            if (memmem(image + name, length, *library, strlen(*library)) != NULL) {
                return 1;
            }
        }
    }
    return 0;
}

int chklibdepELF64(Elf64_Ehdr const* header, char* path, char const** libraries, char* image, unsigned long size)
{
    (void)header; /* the fields are read from the image, at the same place */
    return walk(&kElf64, path, libraries, image, size);
}

int chklibdepELF32(Elf32_Ehdr const* header, char* path, char const** libraries, char* image, unsigned long size)
{
    (void)header;
    return walk(&kElf32, path, libraries, image, size);
}

int chklibdep(char* path, char const** libraries, char* image, unsigned long size)
{
    if (size < sizeof(Elf64_Ehdr)) {
        logErrorAndExit(ENOEXEC, "File (%s) too small to contain %s.", path, "Elf_Ehdr");
    }
    const unsigned char* ident = (const unsigned char*)image;
    if (memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB || ident[EI_VERSION] != EV_CURRENT) {
        logErrorAndExit(ENOEXEC, "`%s' probably isn't an ELF file.", path);
    }
    if (ident[EI_CLASS] == ELFCLASS64) {
        return chklibdepELF64((Elf64_Ehdr const*)image, path, libraries, image, size);
    }
    if (ident[EI_CLASS] == ELFCLASS32) {
        return chklibdepELF32((Elf32_Ehdr const*)image, path, libraries, image, size);
    }
    logErrorAndExit(ENOEXEC, "Unexpected ELF class: %u for file '%s'.", (unsigned)ident[EI_CLASS], path);
}

/* The jump buffer serves one check at a time: checks from several threads
 * wait for each other here. */
static pthread_mutex_t checkLock = PTHREAD_MUTEX_INITIALIZER;

static int checkFile(char* path, char const** libraries, int* result)
{
    /* Changed between setjmp and a possible longjmp: volatile. */
    volatile int fd = -1;
    char* volatile image = NULL;
    volatile unsigned long size = 0;

    const int code = setjmp(jumpBuffer);
    if (code != 0) {
        if (image != NULL) {
            munmap(image, size);
        }
        if (fd >= 0) {
            close(fd);
        }
        return code;
    }

    /* Non-blocking, so that a FIFO given as the path answers at once. */
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        logErrorAndExit(errno, "Unable to open (read-mode) file: '%s'", path);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        logErrorAndExit(errno, "Unable to determine size for file: '%s'", path);
    }
    if (st.st_size <= 0) {
        logErrorAndExit(ENOEXEC, "zero sized file is not a binary.\n");
    }
    void* mapped = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        logErrorAndExit(errno, "mmap (read-mode) of file '%s' failed.", path);
    }
    size = (unsigned long)st.st_size;
    image = mapped;

    *result = chklibdep(path, libraries, image, size);

    char* unmapped = image;
    image = NULL;
    if (munmap(unmapped, size) != 0) {
        logErrorAndExit(errno, "munmap (read-mode) of file '%s' failed.", path);
    }
    const int closing = fd;
    fd = -1;
    if (close(closing) != 0) {
        logErrorAndExit(errno, "close of (read-mode) file handle for: '%s' failed.", path);
    }
    return 0;
}

int checkLibraryDependency(char* path, char const** libraries, int* result)
{
    pthread_mutex_lock(&checkLock);
    const int code = checkFile(path, libraries, result);
    pthread_mutex_unlock(&checkLock);
    return code;
}

int checkEngineLibraryDependency(char* path, int* result)
{
    static char const* engineLibraries[] = {"vazuredevo.so", "libzure.so", NULL};
    return checkLibraryDependency(path, engineLibraries, result);
}
