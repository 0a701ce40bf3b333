// zurIdentifyType1 - finds the tables of a database that still have type-1
// indexes and writes the command script that converts them.
//
//   zurIdentifyType1 -d <database> -o <file name> [-s <schema name>] [-t <table name>]
//   zurIdentifyType1 -h
//
// Connects through the call-level interface, checks that the user holds
// DBADM or SYSADM authority and runs the scan of zurtype1.h.  Its numbered
// messages go to standard output; the diagnostic texts of a failing call go
// to zurIdentifyType1.err in the output file's folder.  The exit status is
// 0, or 255 after a failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "sqlca.h"
#include "zurcli.h"
#include "zurenv.h"
#include "zurtype1.h"
#include "ossSafeOpen.h"

// The version that the probe found: 8 until it says otherwise.
extern "C" {
int dbVersion = 8;
}

namespace {

constexpr const char* kLogName = "zurIdentifyType1.err";
constexpr size_t kPathSize = 247;  // the output file name and the log path, terminator included

const char* messageText(int number) {
    switch (number) {
    case 2: return "\nzurIdentifyType1 Tool - Type-1 index identification tool command\n";
    case 3:
        return "zurIdentifyType1 is used to identify type-1 indexes. It generates into an output file the "
               "appropriate REORG INDEXES ALL commands with the ALLOW WRITE ACCESS and CONVERT clauses that you "
               "can use to convert type-1 indexes to type-2 indexes for a specified database.";
    case 4:
        return "\nSYNTAX: zurIdentifyType1 -d <database>\n                         -o <file name>\n"
               "                        [-s <schema name>]\n                        [-t <table name>]\n"
               "        or\n        zurIdentifyType1 -h\n";
    case 5:
        return "A database name and file name are required. If the -h option is specified, this help "
               "information is displayed.";
    case 6:
        return "\nREORG INDEXES statements can be created for all tables in the database, all tables with a "
               "specified schema, or all tables with a specified name.";
    case 7:
        return "HRK3007I Type-1 indexes were found in the inspected tables. REORG INDEXES ALL commands with the "
               "ALLOW WRITE ACCESS and CONVERT clauses were generated in the file %s.  Indexes on typed tables in "
               "Version 8 databases were not checked.";
    case 8:
        return "HRK3008I The indexes in the specified database, schema or table are already type-2 indexes. "
               "Indexes on typed tables in Version 8 databases were not checked. No output was generated.";
    case 9: return "HRK3009I There are no indexes on the inspected tables. No index conversion is required.";
    case 101:
        return "HRK3101E No database name was specified for the -d parameter. Correct the syntax and run the "
               "command again.";
    case 102:
        return "HRK3102E No output file name was specified for the -o parameter. Correct the syntax and run the "
               "command again.";
    case 103:
        return "HRK3103E No value was specified for the following parameter: '-%s'. Specify the missing value "
               "and run the command again.";
    case 104:
        return "HRK3104E The following parameter was specified more than once: '-%s'. Remove the additional "
               "parameter or parameters, and run the command again.";
    case 105:
        return "HRK3105E The value for the following parameter is too long: '-%s'. Provide a shorter value and "
               "run the command again.";
    case 106:
        return "HRK3106E The following parameter is not one of the valid parameters: '-%s'. Specify a valid "
               "parameter and run the command again.";
    case 107:
        return "HRK3107E Only one value can be specified for the following parameter: '-%s'. Remove the "
               "additional values and run the command again.";
    case 108:
        return "HRK3108I The version level of this database is not supported by zurIdentifyType1. Only Version 8 "
               "databases or later can be inspected.";
    case 109:
        return "HRK3109E The following schema could not be found: '%s'. Correct the schema name and run the "
               "command again.";
    case 110:
        return "HRK3110E The following table could not be found: '%s'. Correct the table name and run the command "
               "again.";
    case 201: return "HRK3201E The zurIdentifyType1 command was unable to allocate an environment handle.";
    case 202:
        return "HRK3202E The zurIdentifyType1 command was unable to allocate a connection handle. Review the "
               "zurIdentifyType1.err log file for more information.";
    case 203:
        return "HRK3203E A problem was encountered during an attempt to connect to the following database: "
               "'%s'. Review the zurIdentifyType1.err log file for more information.";
    case 204:
        return "HRK3204E Unable to determine user authorization. Review the zurIdentifyType1.err log file for "
               "more information.";
    case 205: return "ZUR3205E The command must be run by a user ID with DBADM or SYSADM authority.";
    case 206:
        return "HRK3206E The zurIdentifyType1 command encountered a problem while communicating with the "
               "following database: '%s'. Review the zurIdentifyType1.err log file for more information.";
    case 207: return "HRK3207E The zurIdentifyType1 command could not write to the file named '%s'.";
    case 209:
        return "HRK3209E The zurIdentifyType1 command does not write into the folder of the output file: %s. "
               "Name an output file in a folder of your own or root's that other users cannot write, or one "
               "with the sticky bit.";
    case 208:
        return "HRK3208E The zurIdentifyType1 command was unable to allocate a statement handle. Review the "
               "zurIdentifyType1.err log file for more information.";
    default: return nullptr;
    }
}

}  // namespace

// Prints message number, with text in place of its "%s" (the text is data,
// never a format).
void print_msg(int number, const char* text) {
    const char* message = messageText(number);
    if (!message) {
        std::fputs("ERROR! Incorrect message specified!", stdout);
        return;
    }
    const char* slot = std::strstr(message, "%s");
    if (!slot) {
        std::fputs(message, stdout);
        return;
    }
    std::fwrite(message, 1, static_cast<size_t>(slot - message), stdout);
    std::fputs(text ? text : "", stdout);
    std::fputs(slot + 2, stdout);
}

void usage() {
    print_msg(2, nullptr);
    print_msg(4, nullptr);
}

void detailhelp() {
    for (int number : {2, 3, 4, 5, 6}) print_msg(number, nullptr);
}

void strupp(char* text) {
    for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

namespace {

bool isOption(const char* argument) { return argument[0] == '-' || argument[0] == '\\'; }

bool isValidLetter(const char* text) {
    return std::strlen(text) == 1 && std::strchr("hdstoHDSTO", text[0]) != nullptr;
}

}  // namespace

// Looks for the option letter in the whole command line and checks the rest
// of it: 1 when found (its value copied into value, a buffer of size
// bytes; value is null for -h), 0 when absent, -1 after printing an error.
int parse_line(int argc, char** argv, const char* letter, char* value, unsigned size) {
    bool found = false;
    for (int i = 0; i < argc; ++i) {
        const char* argument = argv[i];
        if (isOption(argument)) {
            const char* name = argument + 1;
            if (strcasecmp(name, letter) == 0) {
                if (!value) {
                    found = true;
                    continue;
                }
                if (i + 1 >= argc || isOption(argv[i + 1])) {
                    print_msg(103, name);
                    usage();
                    return -1;
                }
                if (found) {
                    print_msg(104, letter);
                    usage();
                    return -1;
                }
                if (std::strlen(argv[i + 1]) >= size) {
                    print_msg(105, letter);
                    return -1;
                }
                std::memcpy(value, argv[i + 1], std::strlen(argv[i + 1]) + 1);
                found = true;
            } else if (!isValidLetter(name)) {
                print_msg(106, name);
                usage();
                return -1;
            }
            continue;
        }
        // A plain argument: two in a row are an error.
        if (i + 1 < argc && !isOption(argv[i + 1])) {
            if (i <= 1)
                print_msg(101, nullptr);
            else
                print_msg(107, argv[i - 1][0] ? argv[i - 1] + 1 : argv[i - 1]);
            usage();
            return -1;
        }
    }
    return found ? 1 : 0;
}

// The folder of a file name, up to and including its last "/"; empty when
// it has none.
void getPath(char* directory, const char* file) {
    std::strcpy(directory, file);
    char* slash = std::strrchr(directory, '/');
    if (slash)
        slash[1] = '\0';
    else
        directory[0] = '\0';
}

namespace {

// Writes record 1 of a handle's diagnostics: 0, or -1 when there is none.
int writeDiagnostic(FILE* log, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[4001] = {};
    SQLSMALLINT length = 0;
    if (SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length) != SQL_SUCCESS) return -1;
    if (std::fprintf(log, "%s\n", reinterpret_cast<char*>(message)) < 0) return -1;
    return 0;
}

// Creates the log afresh in its folder as vetted (the output folder, which
// main vetted by name before connecting, is walked again and the log made
// inside the descriptor the walk ended on): an earlier file at its name is
// removed and a new one made, so that the log never is a file someone else
// made or a second name of another file.  A symbolic link at the name is
// refused and left as it is.  NULL when the log cannot be made.
FILE* createLog(const char* path) {
    return ossSafeFopenVetted(path, "w", 0666, OSS_SAFE_REPLACE, nullptr, 0);
}

}  // namespace

// Writes the diagnostic texts of the connection, then of the environment,
// into zurIdentifyType1.err in directory, replacing the file.  Tables that
// the version-8 scan could not check come first.  Returns 0, or -1 when a
// diagnostic cannot be read or written.  A log path that does not fit (246
// characters) is not cut: message 207 names it and nothing is written.
int dumpCLIerror(const char* directory, int connection, int environment) {
    std::string path = std::string(directory) + kLogName;
    if (path.size() >= kPathSize) {
        print_msg(207, path.c_str());
        return 0;
    }
    FILE* log = createLog(path.c_str());
    if (!log) {
        print_msg(207, path.c_str());
        return 0;
    }
    int rc = 0;
    const std::string& unchecked = zurtype1LoadQueryFailures();
    if (!unchecked.empty() && std::fputs(unchecked.c_str(), log) < 0) rc = -1;
    if (rc == 0 && connection != 0) rc = writeDiagnostic(log, SQL_HANDLE_DBC, connection);
    if (rc == 0 && environment != 0) rc = writeDiagnostic(log, SQL_HANDLE_ENV, environment);
    if (std::fclose(log) != 0 && rc == 0) rc = -1;
    return rc;
}

namespace {

// Authority through the administrative call: SYSADM or DBADM, held
// directly or through a group.  0 authorised, 204 or 205.
int authorityByRecord() {
    zurAuthorizations record;
    std::memset(&record, 0, sizeof record);
    record.length = 58;
    sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    if (sqluadau(&record, &ca) != 0) return 204;
    const bool held = record.sysadm == 1 || record.dbadm == 1 || record.sysadmGroup == 1 || record.dbadmGroup == 1;
    return held ? 0 : 205;
}

// Authority through the catalogue's authority list.  0 authorised, 204 or
// 205; 208 when no statement handle can be allocated.
int authorityByQuery(SQLHDBC connection, SQLHSTMT& statement) {
    if (SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement) != SQL_SUCCESS) {
        statement = SQL_NULL_HANDLE;
        return 208;
    }
    static const char kQuery[] =
        "SELECT MAX(POSSTR(D_USER || D_GROUP || D_PUBLIC ||       ROLE_USER || ROLE_GROUP || ROLE_PUBLIC || "
        "D_ROLE,'Y')) AS       AUTH_AMT FROM TABLE(SYSPROC.AUTH_LIST_AUTHORITIES_FOR_AUTHID(       (SELECT "
        "CURRENT USER FROM RURORU.SYSDUMMY1)       ,'U') ) WHERE AUTHORITY IN ('SYSADM','DBADM')";
    int32_t amount = 0;
    SQLLEN indicator = 0;
    if (SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kQuery)), SQL_NTS) < 0) return 204;
    if (SQLBindCol(statement, 1, SQL_C_LONG, &amount, sizeof amount, &indicator) < 0) return 204;
    SQLRETURN r = SQLFetch(statement);
    if (r < 0 || r == SQL_NO_DATA) return 204;
    // No row of either authority gives a null maximum: no authority.
    if (indicator == SQL_NULL_DATA) amount = 0;
    return amount == 0 ? 205 : 0;
}

int finish(int status) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return status < 0 ? status & 0xff : 0;
}

}  // namespace

int main(int argc, char** argv) {
    char database[9] = {};
    char schema[129] = {};
    char table[129] = {};
    char output[kPathSize] = {};
    char directory[kPathSize] = {};

    int found = parse_line(argc, argv, "H", nullptr, 0);
    if (found < 0) return finish(-1);
    if (found == 1) {
        detailhelp();
        return finish(0);
    }
    found = parse_line(argc, argv, "D", database, sizeof database);
    if (found < 0) return finish(-1);
    if (found == 0) {
        print_msg(101, nullptr);
        usage();
        return finish(-1);
    }
    strupp(database);
    if (parse_line(argc, argv, "S", schema, sizeof schema) < 0) return finish(-1);
    if (parse_line(argc, argv, "T", table, sizeof table) < 0) return finish(-1);
    found = parse_line(argc, argv, "O", output, sizeof output);
    if (found < 0) return finish(-1);
    if (found == 0) {
        print_msg(102, nullptr);
        usage();
        return finish(-1);
    }
    getPath(directory, output);
    // The script and the log are made in the output file's folder: a folder
    // where others could rename or remove them is refused before anything
    // is connected or written.
    char refusal[kPathSize + 160];
    if (ossSafeFolderCheck(directory, refusal, sizeof refusal) != 0) {
        print_msg(209, refusal);
        return finish(-1);
    }

    SQLHENV environment = SQL_NULL_HANDLE;
    SQLHDBC connection = SQL_NULL_HANDLE;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment) != SQL_SUCCESS) {
        print_msg(201, nullptr);
        return finish(-1);
    }
    if (SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection) != SQL_SUCCESS) {
        print_msg(202, nullptr);
        dumpCLIerror(directory, connection, environment);
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return finish(-1);
    }
    SQLSetConnection(connection);
    if (SQLConnect(connection, reinterpret_cast<SQLCHAR*>(database), static_cast<SQLSMALLINT>(std::strlen(database)),
                   nullptr, 0, nullptr, 0) < 0) {
        print_msg(203, database);
        dumpCLIerror(directory, connection, environment);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return finish(-1);
    }

    int status = 0;
    int is91 = 0;
    SQLHSTMT statement = SQL_NULL_HANDLE;
    if (zurtype1GetVersion(connection, &dbVersion, &is91) < 0) {
        print_msg(206, database);
        dumpCLIerror(directory, connection, environment);
        status = -1;
    } else if (dbVersion < 8) {
        print_msg(108, nullptr);
        status = -1;
    } else {
        // Version 8 and 9.1 servers answer the administrative call; later
        // ones list the user's authorities in the catalogue.
        const bool byRecord = dbVersion == 8 || is91 != 0;
        const int authority = byRecord ? authorityByRecord() : authorityByQuery(connection, statement);
        if (authority != 0) {
            print_msg(authority, nullptr);
            if (!byRecord && authority != 205) dumpCLIerror(directory, connection, environment);
            status = -1;
        }
    }
    if (status == 0) {
        const int result = zurtype1(database, schema, table, output, connection);
        switch (result) {
        case TYPE1_SCRIPT_WRITTEN: print_msg(7, output); break;
        case TYPE1_NONE: print_msg(8, nullptr); break;
        case TYPE1_NO_INDEXES: print_msg(9, nullptr); break;
        case TYPE1_NO_SCHEMA: print_msg(109, schema); break;
        case TYPE1_NO_TABLE: print_msg(110, table); break;
        case TYPE1_FILE_ERROR:
            print_msg(207, output);
            status = -1;
            break;
        case TYPE1_CLI_ERROR:
            print_msg(206, database);
            dumpCLIerror(directory, connection, environment);
            status = -1;
            break;
        default: status = result; break;
        }
    }

    SQLDisconnect(connection);
    if (statement != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return finish(status);
}
