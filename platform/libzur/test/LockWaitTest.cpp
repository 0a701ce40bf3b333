// LockWaitTest.cpp - LOCKTIMEOUT as a statement meets a lock held by another
// connection: a value beyond what the engine's busy timeout can count in
// milliseconds waits the longest time it can, never fails at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "EsqlCalls.h"
#include "ZurTest.h"

namespace {

// Whether the process is asleep in a sleep call (the engine's wait for a
// lock sleeps between its tries): its /proc syscall line starts with the
// number of nanosleep or clock_nanosleep.
bool sleeping(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(f >> number)) return false;
#if defined(__x86_64__)
    return number == 35 || number == 230;
#elif defined(__aarch64__)
    return number == 101 || number == 115;
#else
    return number >= 0;
#endif
}

// A LOCKTIMEOUT per row; each must make a second connection wait for the
// lock rather than answer -911 at once.
TEST(LockWaitTest, LockTimeoutBeyondTheBusyTimeoutWaits) {
    const char* const kTimeouts[] = {"2147484", "99999999999999999", "-1"};
    for (const char* timeout : kTimeouts) {
        SCOPED_TRACE(std::string("LOCKTIMEOUT=") + timeout);
        zurtest::TempInstance inst;
        inst.createDatabase("TGT");
        zurtest::writeFile(inst.path() + "/databases/TGT/db.cfg", std::string("LOCKTIMEOUT=") + timeout + "\n");
        ASSERT_EQ(inst.run("TGT", "CREATE TABLE APP.T (K INTEGER)").exitCode, 0);
        esql::Module holder;
        ASSERT_EQ(holder.connect("TGT").sqlcode, 0);
        ASSERT_EQ(holder.immediate("LOCK TABLE APP.T IN EXCLUSIVE MODE").sqlcode, 0);
        zurtest::PipedProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst.path();
        zurtest::PipedProcess writer({zurtest::buildPath("platform/libzur/zuradm"), "sql", "TGT", "-"}, o);
        ASSERT_TRUE(writer.writeOnce("INSERT INTO APP.T VALUES (1)"));
        writer.closeInput();
        // The writer either waits for the lock (asleep between its tries)
        // or has ended: a bounded number of looks, a millisecond apart.
        bool waits = false;
        for (int look = 0; look < 60000 && writer.running() && !(waits = sleeping(writer.pid())); ++look)
            usleep(1000);
        EXPECT_TRUE(waits) << "the writer ended without waiting for the lock";
        ASSERT_EQ(holder.commit().sqlcode, 0);
        const zurtest::ProcessResult r = writer.wait(60);
        EXPECT_EQ(r.exitCode, 0);
        holder.reset();
        const zurtest::ProcessResult rows = inst.run("TGT", "SELECT K FROM APP.T");
        EXPECT_EQ(rows.out, "1\n");
    }
}

}  // namespace
