// Planted import: a function of SQLite that the list of library imports
// does not review (the test takes it off the list if it is there).
#include <sqlite3.h>

const char* planted() { return sqlite3_sourceid(); }
