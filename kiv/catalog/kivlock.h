// kivlock.h - the single-instance lock of a replication program and its
// signal wait: a thread of its own ("HoldLThread", body HoldLockMain)
// connects, locks one control table in exclusive mode and keeps the unit
// of work open, then takes the program's termination signals; the same
// body started without a table only waits for signals while the program
// waits for its database to come back.
#ifndef KIV_CATALOG_KIVLOCK_H
#define KIV_CATALOG_KIVLOCK_H

class OrdList;
class kivThread;
class dbConn;

// Lock argument block handed to the lock thread (freed by its exit).
struct kivLockArg {
    char schema[129];
    char table[129];
};
static_assert(sizeof(kivLockArg) == 258, "lock argument block");

// Starts the lock thread on list for table in schema (parameter 2 when
// schema is null), after committing the caller's open unit of work, and
// polls its state every 2000 ms for at most 15 sleeps.  0 when the lock is
// held (or, without a table, when the thread waits for signals); the
// caller's thread then has the global signal set blocked.  Otherwise,
// after message 8005 with the thread's name and state: 2004 after 544
// (lock wait ended by time-out or deadlock, or the polls used up), 907
// after 588 (still connecting after the polls), or the thread's own code
// (921 for a missing table); the thread is stopped.  Also the commit's or
// createThread's code, or 6005 after 8999 for a name over 128 characters.
int lockPgmInstance(OrdList* list, char* table, char* schema);

// The lock thread's body; the argument is its own thread record.
extern "C" void* HoldLockMain(void* thread);

// LOCK TABLE "<schema>"."<table>" IN EXCLUSIVE MODE on the calling
// thread's connection, no retries.  0; 915 (time-out or deadlock, no
// message); 921 after 528 when the table does not exist; 903 for another
// preparation failure; another code after the database message; 6005
// after 8999 for an empty name or one over 128 characters.
int lockTableExclusive(const char* schema, const char* table);

// Starts a signal-waiting thread ("NoTrmSigHandler") on a private list,
// blocks the global signal set in the caller, issues 538 and runs the
// command engine in mode 1 until the database answers again or a stop is
// asked; then stops the thread.  The engine's result; 1001 when the list
// cannot be set up; createThread's code.
int waitForDBMSRecoveryOrProgramStop(kivThread* thread, dbConn* conn);

#endif
