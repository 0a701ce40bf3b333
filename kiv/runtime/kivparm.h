// kivparm.h - kivParmClass, a program's typed parameter table (up to 64
// rows), its setters with origin precedence, validation, printing, the
// query-parameters payload and the command-line parsing.
//
// Rows are fixed by the program's definition array.  Values come from the
// row defaults (origin 0), the stored-parameters table (1), the command
// line (2), change-parameter commands (3) and the program's overrides (4,
// 5); a value is replaced only by one of the same or a higher origin.
//
// The table takes no lock.  A STRING text replaced while other threads may
// read it is published with one atomic store, and the replaced copy is
// retired (kept until the process ends), never freed under a reader.
#ifndef KIV_RUNTIME_KIVPARM_H
#define KIV_RUNTIME_KIVPARM_H

#include <cstddef>
#include <cstdint>

#include "kivtypes.h"

enum parmType : int32_t { PT_INTEGER = 0, PT_BOOLEAN = 1, PT_STRING = 2, PT_COMMAND = 3,
                          PT_PLACEHOLDER = 4 };
enum parmOrigin : int32_t { PO_DEFAULT = 0, PO_TABLE = 1, PO_COMMANDLINE = 2, PO_CHGPARMS = 3,
                            PO_SYSTEM = 4, PO_MARL = 5 };

constexpr int KIV_PARM_ROWS = 64;
constexpr int KIV_PARM_NAMELEN = 32;
constexpr int KIV_PARM_TEXTMAX = 4096;

struct parmStruct {
    int32_t index;        // -1 marks a placeholder row
    char name[32];        // upper case; a 32-character name fills the field
    int32_t minAbbrev;
    int32_t type;         // parmType
    int32_t minValue;
    int32_t maxValue;     // STRING: longest text (quotes not counted)
    int32_t intValue;
    char* strValue;       // owned copy or the shared empty text
    int32_t boolValue;
    int32_t origin;       // parmOrigin
    int32_t printable;
    int32_t changeable;
};
static_assert(offsetof(parmStruct, name) == 4 && offsetof(parmStruct, strValue) == 56 &&
                  sizeof(parmStruct) == 80,
              "parmStruct row layout of the definition arrays");

// Layout of the query-parameters payload (host byte order), read by the
// command program from a queue message.
constexpr size_t KIV_QRY_HEADER = 10;       // i16 count + "KIVQRYMG"
constexpr size_t KIV_QRY_ENTRY_FIXED = 40;  // entry bytes before the value

class kivParmClass {
public:
    // Builds the table from count definition rows; *rc 0 or 2002 (a row
    // refused or a count outside 0..64; the refusal is printed).
    kivParmClass(parmStruct* rows, int count, int* rc);
    // There is no virtual destructor: the table lives for the process.

    // Pre-scan and parse of argv[1..argc-1].  0; 416 after printing the
    // usage text for "?"; 806 when a named password file cannot be opened;
    // 2002 for an invalid argument; or a setter's result.
    virtual int processCommandLine(long argc, char** argv);
    // Index of the changeable row that name matches, or -1.
    virtual int isValidCP(char* name);

    // A leading argument without '=' as the database name (argv without the
    // program name).  0, 2003 (no database name at all) or a setter's
    // result; *positional 1 when argv[0] was taken.
    int getPositionalDBName(long argc, char** argv, int* positional);

    const char* getName(int index);
    int getType(int index);
    int getOrigin(int index);
    int getInt(int index);
    const char* getString(int index);
    KIVBOOL getBool(int index);
    KIVBOOL isParm(int index) { return getBool(index); }

    // Setters: 0 (also when a lower origin leaves the row unchanged) or 2002.
    int setParm(int index, int value, int origin);
    int setParm(int index, const char* text, int origin);
    // The BOOLEAN setter (KIVBOOL and int are one type, so it has a name of
    // its own).
    int setParmBool(int index, KIVBOOL value, int origin);
    int setBool(int index, char yn, int origin);
    int setParm(int index, KIVBOOL given, const char* text, int origin);

    KIVBOOL isValidParmValue(int index, const char* text);
    void printParms();

    // The query payload: size in bytes, encode (0), decode the first size
    // bytes received and report each entry as message 521.  getQueryMsg
    // returns 0, or 2002 when an entry is malformed (a name length beyond
    // 32, a value running past the bytes received or longer than 4096, a
    // header or entry cut short); nothing outside the payload is read.
    int getQueryMsgSize();
    int setQueryMsg(void* payload);
    int getQueryMsg(const void* payload, size_t size);

    // Label of an origin ("DEFAULT", the table name, "COMMANDLINE", ...).
    const char* originLabel(int origin) const;

    char tableName[128];
    int32_t parmCount = 0;
    parmStruct rows[KIV_PARM_ROWS];
    const char* usageText;
    kivParmClass* commandNames = nullptr;
    kivParmClass* targetParms = nullptr;
    int32_t pendingCount = 0;
    struct Pending {
        int32_t index;
        char text[4096];
    };
    Pending* pending;  // 64 entries

protected:
    int preCmdLine(long argc, char** argv);
    int parseCmdLine(long argc, char** argv);
    // Identifier normalisation of parameter 2 in place; false when invalid.
    bool normaliseIdentifier();
    // The first row the name matches by the abbreviation rule (slot order,
    // placeholders included), or -1; bareOnly passes over rows that are not
    // BOOLEAN or COMMAND.
    int matchRow(const char* name, bool bareOnly) const;
    bool validIndex(int index) const;
    // Stores a new text (null or "" = the shared empty text) in the row.
    void storeText(parmStruct& row, const char* text, size_t length, int origin);
};

// The process's table; created by the program's start-up code.
extern kivParmClass* pKivParm;
// The shared empty text of the STRING and COMMAND rows (never released).
extern char kivParmEmptyText[1];

#endif
