// kivload_stmt.h - one dynamic cursor statement of kivload's package.
//
// The control-server reading, the server probes and the load-type checks run
// every query the same way: PREPARE the text in a section of the program's
// package (KIVAL140), OPEN the cursor with the input host variables, FETCH
// into the output host variables, CLOSE.  Each step is one embedded-SQL call
// sequence of the client library whose outcome lands in the program's shared
// communication area `sqlca`; each returns that area's SQLCODE so that the
// caller decides, step by step, what counts as a failure.
//
// Sections: every statement of these steps has a section of its own (the
// kSect... constants), so that two cursors that are open at the same time
// never share one.
#ifndef KIV_LOAD_KIVLOAD_STMT_H
#define KIV_LOAD_KIVLOAD_STMT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "zursql.h"

namespace kivload {

// Sections of the dynamic statements of the control-server reading (5.x),
// the probes and the load-type checks.
enum stmtSection : uint16_t {
    kSectCapSchema = 41,     // capture schemas of the subscription set
    kSectRegister = 42,      // CCD count in the register table (CCD_CUR)
    kSectSubsCols = 43,      // column list of the member (GCI_CUR)
    kSectSubsMembr = 44,     // structure and predicates of the member (GMI_CUR)
    kSectArchLevel = 45,     // architecture level of the control tables
    kSectNickCols = 46,      // nickname named by the member
    kSectTableType = 47,     // SYSCAT.TABLES.TYPE
    kSectNickServer = 48,    // server of a target nickname
    kSectPartMode = 49,      // SYSCAT.TABLES.PARTITION_MODE
    kSectLobCount = 50,      // LOB columns of the member
    kSectServerOption = 51,  // CONCURRENT_ACCESS_RESOLUTION of a nickname's server
    kSectServerVersion = 52, // type and version of a nickname's server
};

// One host variable: its address, its null indicator (null for a variable
// that is never null), its SQL type (odd: nullable) and its length in bytes.
struct hostVar {
    void* data;
    int16_t* ind;
    int16_t type;
    uint32_t len;
};

// A zero-terminated text of a buffer of `size` bytes (the declared length
// plus one).  With an indicator the variable is nullable.
hostVar textVar(char* buffer, size_t size, int16_t* ind = nullptr);
// A text that is read, never written (an input value).
hostVar inputText(const char* text);
// A variable-length text: a 16-bit length followed by `capacity` bytes.
hostVar varcharVar(void* varText, uint32_t capacity, int16_t* ind = nullptr);
hostVar smallVar(int16_t* value);
hostVar intVar(int32_t* value);

// One cursor statement in its section.  The calls return sqlca.sqlcode.
class dynCursor {
public:
    explicit dynCursor(stmtSection section) : section_(section) {}

    // PREPARE text (a zero-terminated statement text).
    int prepare(const char* text);
    // OPEN the prepared cursor with the values of its parameter markers.
    int open(std::initializer_list<hostVar> inputs);
    // FETCH the next row into the variables.
    int fetch(std::initializer_list<hostVar> outputs);
    // CLOSE the cursor.
    int close();

private:
    int call(uint16_t callType, std::initializer_list<hostVar> inputs,
             std::initializer_list<hostVar> outputs, const char* text);
    stmtSection section_;
};

// True for the SQLCODEs that say the program's package is not bound, or is
// bound from another precompile (-805, -818).
inline bool packageNotBound(int sqlcode) { return sqlcode == -805 || sqlcode == -818; }

}  // namespace kivload

#endif
