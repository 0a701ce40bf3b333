// CliColumn.h - the rows of a query's first column as the tests read them
// through the call-level interface.
#ifndef ZUR_LIBZUR_TEST_CLICOLUMN_H
#define ZUR_LIBZUR_TEST_CLICOLUMN_H

#include <algorithm>
#include <string>
#include <vector>

#include "CliCalls.h"

namespace {

// The first column of a query's rows through the call-level interface, each
// value fetched as SQL_C_CHAR ("-" for NULL), or "SQL<code>" (the native
// error) alone when the query fails.
inline std::vector<std::string> cliColumn(CliSession& cli, const std::string& query) {
    SQLHSTMT st = cli.stmt();
    std::string text = query;
    std::vector<std::string> rows;
    char value[512];
    SQLLEN ind = 0;
    SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO) {
        SQLBindCol(st, 1, SQL_C_CHAR, value, sizeof value, &ind);
        while ((r = SQLFetch(st)) == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO)
            rows.push_back(ind == SQL_NULL_DATA ? "-" : std::string(value, std::min<size_t>(ind, sizeof value - 1)));
    }
    if (r != SQL_NO_DATA && r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
        rows = {"SQL" + std::to_string(diag(SQL_HANDLE_STMT, st).native)};
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rows;
}

}  // namespace

#endif  // ZUR_LIBZUR_TEST_CLICOLUMN_H
