// kivutil.h - small services shared by the database layer, the control-table
// code and the replication programs: the owning SQLDA builder, the cell
// pool, the data-size limit check, the wildcard matching of ignore-
// transaction criteria, the compatibility-level test, bounded copies, the
// program's work files, a keyword-sequence search, the blank character of a
// code page, the log-file lookup through the log-lookup tool, the check of
// delimited identifiers and a hexadecimal dump.
#ifndef KIV_RUNTIME_KIVUTIL_H
#define KIV_RUNTIME_KIVUTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kivigntran.h"
#include "kivtypes.h"

struct sqlda;

// Owning holder of one SQLDA.  Variables are described by packed codes:
// SQL type << 16 | length (452 << 16 | 8 is CHAR(8)).
class snapDA {
public:
    snapDA() : da(nullptr) {}
    // An area of count variables from count packed unsigned codes; da stays
    // null when the area cannot be allocated (after the printed line).
    explicit snapDA(unsigned count, ...);
    ~snapDA();
    snapDA(const snapDA&) = delete;
    snapDA& operator=(const snapDA&) = delete;

    // As the counted constructor, on a holder that has no area yet (an area
    // already held is freed first, so that nothing leaks).
    void initialize(unsigned count, ...);
    // Allocates and zeroes 16 + 56 x count bytes: eye-catcher "SQLDA   ",
    // size, entry and in-use counts = count.  0, or 801 after printing
    // "snapDA: malloc failed\n" to standard output.
    int setHeader(unsigned count);
    // The header line and one line a variable to standard output; nothing
    // without an area.
    void print();

    sqlda* da;  // first member: callers hand the holder's area on

private:
    void fill(unsigned count, const unsigned* codes);
};

// A pool of equal cells carved from malloc'd blocks.  A block is a link word
// (to the previous block) followed by cellsPerBlock cells; a free cell's
// first word links to the next free cell.  One thread uses a pool.
class quickCell {
public:
    // cellSize is raised to the size of a link word; 0 cells a block
    // counts as 1.
    quickCell(int cellSize, int cellsPerBlock);
    // Frees every block.  A pool that names a storage pool and holds a
    // block ends the process (status -1) after its diagnostic line.
    ~quickCell();
    quickCell(const quickCell&) = delete;
    quickCell& operator=(const quickCell&) = delete;

    // A cell: the front of the free list, or the first cell of a new block;
    // null when no block can be allocated.
    void* getCell();
    // Puts a cell back at the front of the free list (null is ignored).
    void freeCell(void* cell);
    // Allocates a block, hands out its first cell and chains the others
    // into the free list.  A damaged pool (wrong eye-catcher) ends the
    // process with status -1 after its diagnostic lines; a pool in a storage
    // pool gives null after one line.
    void* newBlock();

    char eyeCatcher[16];  // "KIVQUICKCELL:  "
    int32_t cellSize;
    int32_t blockSize;
    int32_t cellsPerBlock;
    void* storagePool;    // must stay null
    void* nextFree;
    void* firstBlock;
    int32_t numBlocks;
    int32_t numCellsUsed;

private:
    [[noreturn]] void damaged();
};

// A word as a 16-bit length followed by its characters.
struct lpdata {
    uint16_t length;
    char data[1];
};

// Checks the process's data-size limit against the memory-limit parameter
// at index parameter: 0 (also when the limits cannot be read, the limit is
// unlimited or the parameter already fits); the parameter lowered to the
// limit's share with origin 4 and message 8999 for function; 801 after the
// "Insufficient memory." line and message 8999 when the limit leaves
// nothing.
int checkResourceRlimit(int parameter, char* function);

// 1 when value matches pattern as a whole ('%' any run of characters, '\'
// takes the next character literally), else 0.
int compareIgnTransCriteria(const char* pattern, const char* value);

// Sets criterion's kind and rewrites its pattern: runs of '%' become
// one; no '%' 0, one trailing '%' 1, any other '%' 2, "%" alone 4; an empty
// pattern keeps its type; the backslashes of types 0 and 1 are removed.
void preprocessWildCardPattern(ignTranElement* criterion);

// 1 unless the program is "zqpub" with compatibility "0905", "0901" or
// "0802"; kept after the first answer given with the environment and the
// parameter table in place.
KIVBOOL isCompatibilityV97OrLater();

// Copies source with its terminator when it has at most size - 1
// characters: 0.  Otherwise message 569 and 6005, target unchanged.
int copyStringIntoBuffer(char* target, const char* source, int size);

// Opens a work file of the program.  flags bit 0 or 1: write (bit 1
// append), bit 2 binary, bit 24: in the temporary directory named
// "<tmp><host job>.<pid>.<name>", else "<program path><name prefix>.<name>".
// A symbolic link at the name is not followed.  0 with *file set and the
// path in fileName (when given); else message 626, fileName and errorText
// emptied (when given) and the system error number.  The fourth to sixth
// arguments are not used.
int getFileHandle(FILE** file, unsigned flags, const char* name, const char*, unsigned, unsigned,
                  char* fileName, char* errorText);

// 1 when the count words occur one after another (blanks, tabs and line
// ends between them) in the first length characters of text, ignoring case.
int findSubStr(int length, const char* text, int count, const lpdata* const* words);

// The blank character of a code page into blank: its length (1 or 2), or
// 430 for an unknown code page (nothing written).
int getBlankChDetails(int ccsid, char* blank);

// Asks the instance's log-lookup tool for the log file that holds position
// (for the database of parameter 0).  fileName (at least 1024 characters)
// gets the tool's first output line and 0; the line and 826 when the tool
// was ended by a signal; "*ERROR* (zurflsn rc=%d)" and 826 for another exit
// code; "*ERROR* (popen errno=%d)" and 827 when it cannot be started.
int getZurLogFileName(char* position, char* fileName);

// The first line of a tool's output: up to a newline, the end of the
// output, or 1023 characters; terminated.  Returns its length.
size_t kivFirstLine(const char* output, size_t size, char* line);

// Checks an identifier: delimited names must close their quote and double
// the inner ones (length without the quotes, a pair counting once);
// other names are upper-cased in place and may hold no quote.  0, or 2002
// with *length unchanged.
int quoteCheck(char* name, int* length);

// Writes length bytes as lines of 20 bytes (hexadecimal in groups of four,
// then the characters, '.' for the unprintable), the address first when
// withAddress is non-zero; nothing for length 0.
void hexDump(unsigned long length, void* data, FILE* stream, short withAddress);

#endif
