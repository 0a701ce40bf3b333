// ossThreadTest.cpp - tests of thread handles, thread ids and thread-specific data.
#include "ossThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>
#include <vector>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLogCapture.h"
#include "ossParam.h"
#include "ossString.h"

namespace {

using osstest::CapturedRecord;
using osstest::LogCapture;

// Checks thread handles, thread ids and thread-specific data keys by running real threads and
// comparing return codes and captured log records with fixed values. Three small thread bodies
// serve the handle tests; two of them write through their argument, so the local it points at has
// to outlive the thread, and the tests join before reading it. Handle life and parameter checks
// run from tables, while the key checks sit in a template run once per key class.
void* recordOwnId(void* argument)
{
    *static_cast<OSSThreadID*>(argument) = ossThreadID();
    return nullptr;
}

void* doNothing(void*)
{
    return nullptr;
}

// Writes the flag first, then ends the thread from inside. Nothing follows ossThreadExit in a
// function that has to return a pointer, so the call must not come back; IdsAndThreadExit joins
// the thread and expects a null exit value.
void* endThroughThreadExit(void* argument)
{
    *static_cast<int*>(argument) = 1;
    ossThreadExit();
}

// One step of a handle's life and what it must answer.
enum class Op { CreateJoinable, CreateDetached, Wait, Close };
// rc is compared with the return value and, when probe is not 0, with the code in the log record
// too. With probe 0 the step must log nothing.
struct Step {
    Op op;
    EcfErrorCode rc;
    uint32_t probe;  // probe of the log record it writes; 0: none
};

// Plays each row's steps in order on one handle, so a step's expected code depends on the steps
// before it. In the first row the early close returns 0x9000009e at probe 20 and leaves the handle
// joinable, which is why the following wait and second close both return 0.
TEST(OssHThread, StateCodesAlongTheHandleLife)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"joinable: close before wait must wait, then wait and close",
         {{Op::CreateJoinable, 0, 0},
          {Op::Close, 0x9000009eu, 20},
          {Op::Wait, 0, 0},
          {Op::Close, 0, 0}}},
        {"joinable: second wait cannot wait",
         {{Op::CreateJoinable, 0, 0}, {Op::Wait, 0, 0}, {Op::Wait, 0x90000061u, 20}, {Op::Close, 0, 0}}},
        {"detached: wait refused, close at once",
         {{Op::CreateDetached, 0, 0}, {Op::Wait, 0x90000061u, 20}, {Op::Close, 0, 0}}},
        {"create twice on one handle",
         {{Op::CreateJoinable, 0, 0},
          {Op::CreateJoinable, 0x9000009du, 30},
          {Op::Wait, 0, 0},
          {Op::Close, 0, 0}}},
        {"empty handle: wait and close are refused",
         {{Op::Wait, 0x9000009fu, 10}, {Op::Close, 0x9000009fu, 10}}},
        {"closed handle can be used again",
         {{Op::CreateDetached, 0, 0}, {Op::Close, 0, 0}, {Op::CreateJoinable, 0, 0}, {Op::Wait, 0, 0},
          {Op::Close, 0, 0}, {Op::Close, 0x9000009fu, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSHThread handle;
        // Lives as long as the whole row because the joinable thread writes to it. A row with a
        // joinable create therefore needs a successful wait before it ends.
        OSSThreadID seen = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            // A fresh capture per step keeps the records of earlier steps out of the count below.
            LogCapture log;
            EcfErrorCode rc = 0;
            EcfFunctionId fid = 0;
            switch (step.op) {
            case Op::CreateJoinable:
            case Op::CreateDetached: {
                OSSThreadParam param = {OSS_PARAM_VERSION,
                                        step.op == Op::CreateJoinable ? OSS_THREAD_JOINABLE : 0u, 0};
                unsigned long id = 0;
                // A detached thread may outlive this frame: it touches nothing.
                rc = step.op == Op::CreateJoinable ? handle.create(&recordOwnId, &seen, &param, &id)
                                                   : handle.create(&doNothing, nullptr, &param, &id);
                fid = ECF_FID_OSSHThread_create;
                if (rc == 0) {
                    EXPECT_EQ(static_cast<OSSThreadID>(id), handle.handle());
                    EXPECT_TRUE(handle.isCreated());
                    EXPECT_EQ(handle.isJoinable(), step.op == Op::CreateJoinable);
                }
                break;
            }
            case Op::Wait:
                rc = handle.wait();
                fid = ECF_FID_OSSHThread_wait;
                break;
            case Op::Close:
                rc = handle.close();
                fid = ECF_FID_OSSHThread_close;
                break;
            }
            EXPECT_EQ(rc, step.rc);
            const std::vector<CapturedRecord> records = log.records();
            if (step.probe == 0) {
                EXPECT_TRUE(records.empty());
            } else {
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].funcId, fid);
                EXPECT_EQ(records[0].code, step.rc);
                EXPECT_EQ(records[0].probe, step.probe);
                EXPECT_EQ(records[0].level, 5u);
            }
            // seen is read after a successful wait, when the thread has finished writing it.
            // Waiting ends joinability but keeps the handle created, so a second wait gets
            // 0x90000061 while close returns 0.
            if (step.op == Op::Wait && step.rc == 0) {
                EXPECT_EQ(seen, handle.handle());  // the thread saw its own id
                EXPECT_TRUE(handle.isCreated());
                EXPECT_FALSE(handle.isJoinable());
            }
        }
    }
}

// Feeds create one parameter record per row. The missing record and the refused stack size share
// code 0x9000000c, so the probe, 1111 against 70, tells the two paths apart.
TEST(OssHThread, ParameterRecordChecks)
{
    struct Case {
        const char* name;
        bool null;
        uint32_t version;
        uint32_t stackSize;
        EcfErrorCode rc;
        uint32_t probe;
        // Not 0 when the failure comes from a system call; 0 for the rows refused without one and
        // for the row that succeeds.
        EcfFunctionId calledId;
    };
    const Case cases[] = {
        {"missing record", true, 0, 0, 0x9000000cu, 1111, 0},
        {"outdated version", false, 20040701u, 0, 0x90000004u, 1112, 0},
        {"stack size the platform refuses", false, OSS_PARAM_VERSION, 1, 0x9000000cu, 70,
         ECF_SYSCALL_pthread_attr_setstacksize},
        {"explicit stack size", false, OSS_PARAM_VERSION, 256 * 1024, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        OSSHThread handle;
        OSSThreadParam param = {c.version, OSS_THREAD_JOINABLE, c.stackSize};
        OSSThreadID seen = 0;
        EXPECT_EQ(handle.create(&recordOwnId, &seen, c.null ? nullptr : &param), c.rc);
        const std::vector<CapturedRecord> records = log.records();
        if (c.probe == 0) {
            EXPECT_TRUE(records.empty());
            // The thread writes to seen, a local of this iteration, so the row has to wait before
            // the loop goes on.
            EXPECT_EQ(handle.wait(), 0u);
            EXPECT_EQ(handle.close(), 0u);
            continue;
        }
        EXPECT_FALSE(handle.isCreated());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].funcId, ECF_FID_OSSHThread_create);
        EXPECT_EQ(records[0].probe, c.probe);
        if (c.calledId != 0) {
            EXPECT_EQ(records[0].calledId, c.calledId);
            EXPECT_EQ(records[0].code, c.rc);
            EXPECT_EQ(records[0].kind & OSS_LOG_KIND_SYSCALL, OSS_LOG_KIND_SYSCALL);
        } else {
            EXPECT_EQ(records[0].code, c.rc);
            EXPECT_EQ(records[0].level, 3u);
        }
    }
}

// Tries flag values against the validity check, then the handle's destructor and reset. Values 0
// and 1 pass; 3 fails although it contains the accepted bit 1, because bit 2 beside it is not
// accepted.
TEST(OssHThread, ValidFlagsAndDestructor)
{
    struct Case {
        uint32_t flags;
        bool valid;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {0x80000000u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        OSSThreadParam param = {OSS_PARAM_VERSION, c.flags, 0};
        EXPECT_EQ(OSSHThread::isValidOSSThreadParam(&param), c.valid);
    }

    // A detached handle closes itself when it goes.
    {
        // Opened outside the inner block so that it is still capturing when the handle's
        // destructor runs at the block's end.
        LogCapture log;
        {
            OSSHThread handle;
            OSSThreadParam param = {OSS_PARAM_VERSION, 0, 0};
            ASSERT_EQ(handle.create(&doNothing, nullptr, &param), 0u);
        }
        EXPECT_TRUE(log.records().empty());
    }
    OSSHThread handle;
    handle.reset();
    EXPECT_FALSE(handle.isCreated());
    EXPECT_EQ(handle.handle(), 0ul);
}

TEST(OssThreadID, IdsAndThreadExit)
{
    EXPECT_EQ(ossThreadID(), static_cast<OSSThreadID>(pthread_self()));
    EXPECT_EQ(ossThreadIDAsInt(), static_cast<uint64_t>(pthread_self()));
    static_assert(sizeof(OSSThreadID) == sizeof(void*), "full width in each build");

    int reached = 0;
    OSSHThread handle;
    OSSThreadParam param = {OSS_PARAM_VERSION, OSS_THREAD_JOINABLE, 0};
    ASSERT_EQ(handle.create(&endThroughThreadExit, &reached, &param), 0u);
    // Starts non-null so that the null found after the join must have come from the thread's exit.
    void* result = reinterpret_cast<void*>(1);
    ASSERT_EQ(pthread_join(static_cast<pthread_t>(handle.handle()), &result), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(reached, 1);
    handle.reset();  // joined outside the handle
}

// Runs one script over either key class: empty, set, read from another thread, cleared, destroyed.
// A single capture spans it, so the two records counted at the end also show that the successful
// calls logged nothing.
template <typename Key>
void checkThreadSpecificData(const char* name)
{
    SCOPED_TRACE(name);
    LogCapture log;
    Key key;
    ASSERT_EQ(key.create(), 0u);
    void* value = reinterpret_cast<void*>(1);
    EXPECT_EQ(key.get(&value), 0x90000003u);  // before any set
    EXPECT_EQ(value, nullptr);

    int mine = 5;
    ASSERT_EQ(key.set(&mine), 0u);
    EXPECT_EQ(key.get(&value), 0u);
    EXPECT_EQ(value, &mine);

    // Another thread has its own (empty) value.
    struct Probe {
        Key* key;
        EcfErrorCode rc;
        void* value;
    } probe = {&key, 0, reinterpret_cast<void*>(1)};
    // The new thread stores its answers in probe, and the join makes them complete before they are
    // read here.
    std::thread other([&probe] { probe.rc = probe.key->get(&probe.value); });
    other.join();
    EXPECT_EQ(probe.rc, 0x90000003u);
    EXPECT_EQ(probe.value, nullptr);

    // Storing null counts as having no value: get answers 0x90000003 just as before the first set.
    ASSERT_EQ(key.set(nullptr), 0u);
    EXPECT_EQ(key.get(&value), 0x90000003u);
    EXPECT_TRUE(log.records().empty());  // get logs nothing

    // After destroy the key is gone: set and destroy fail and are logged
    // under the identifiers of the internal class.
    ASSERT_EQ(key.destroy(), 0u);
    EXPECT_EQ(key.set(&mine), 0x90000003u);
    EXPECT_EQ(key.destroy(), 0x9000000cu);
    const std::vector<CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].funcId, ECF_FID_OSSHThreadSpecificDataInternal_set);
    EXPECT_EQ(records[0].calledId, ECF_SYSCALL_pthread_setspecific);
    EXPECT_EQ(records[0].code, 0x90000003u);
    EXPECT_EQ(records[0].probe, 10u);
    EXPECT_EQ(records[0].level, 5u);
    EXPECT_EQ(records[1].funcId, ECF_FID_OSSHThreadSpecificDataInternal_destroy);
    EXPECT_EQ(records[1].calledId, ECF_SYSCALL_pthread_key_delete);
    EXPECT_EQ(records[1].code, 0x9000000cu);
    EXPECT_EQ(records[1].probe, 10u);
}

TEST(OssHThreadSpecificData, KeyLifeAndStateCodes)
{
    checkThreadSpecificData<OSSHThreadSpecificData>("traced class");
    checkThreadSpecificData<OSSHThreadSpecificDataInternal>("internal class");
}

}  // namespace
