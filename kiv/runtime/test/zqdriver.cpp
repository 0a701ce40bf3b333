// zqdriver.cpp - drives the message-queue client loader as a replication
// program would, for the loader's tests (which choose the libraries the
// dynamic loader can find with LD_LIBRARY_PATH).
//
//   zqdriver open2          ZQOPEN twice
//   zqdriver skip           setSkipMsgLog(1), then ZQOPEN and ZQINQ
//   zqdriver init           ZQInit twice, then ZQINQ and ZQCONN
//   zqdriver close          ZQCLOSE once
//   zqdriver args           each of the thirteen stubs once, with distinct
//                           arguments, printed as the stand-in records them
//   zqdriver connect        ZQCONN on a runtime thread while the main
//                           thread watches its state
//   zqdriver connectx       ZQCONNX once
//
// Each call prints "<name> cc=<completion> rc=<reason>"; every message is
// printed as "MSG <number> <value>|<value>|...".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

#include "PrintingLogger.h"
#include "kivmsg.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivzqlod.h"

namespace {

void show(const char* name, ZQLONG cc, ZQLONG rc) {
    std::printf("%s cc=%d rc=%d\n", name, cc, rc);
    std::fflush(stdout);
}

std::string ptr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, p ? "%p" : "0", p);
    return b;
}

void expect(const char* name, std::initializer_list<std::string> args) {
    std::printf("CALL %s", name);
    for (const std::string& a : args) std::printf(" %s", a.c_str());
    std::printf("\n");
}

int args() {
    ZQLONG cc = -1, rc = -1;
    char qmgr[] = "QM.TEST";
    ZQHCONN hconn = 0;
    ZQHOBJ hobj = 0;
    char md[8], pmo[8], gmo[8], od[8], buffer[16], chars[12], cno[8], bo[8];
    ZQLONG dataLength = 0, selectors[3] = {}, ints[2] = {};
    std::string c = ptr(&cc), r = ptr(&rc);
    expect("ZQCONN", {ptr(qmgr), qmgr, ptr(&hconn), c, r});
    ZQCONN(qmgr, &hconn, &cc, &rc);
    // The negative handle shows whether the sign survives the passage through the stub.
    expect("ZQPUT", {"11", "-12", ptr(md), ptr(pmo), "16", ptr(buffer), c, r});
    ZQPUT(11, -12, md, pmo, 16, buffer, &cc, &rc);
    expect("ZQGET", {"13", "14", ptr(md), ptr(gmo), "15", ptr(buffer), ptr(&dataLength), c, r});
    ZQGET(13, 14, md, gmo, 15, buffer, &dataLength, &cc, &rc);
    expect("ZQOPEN", {"21", ptr(od), "8208", ptr(&hobj), c, r});
    ZQOPEN(21, od, 8208, &hobj, &cc, &rc);
    expect("ZQCLOSE", {"22", ptr(&hobj), "0", c, r});
    ZQCLOSE(22, &hobj, 0, &cc, &rc);
    expect("ZQDISC", {ptr(&hconn), c, r});
    ZQDISC(&hconn, &cc, &rc);
    expect("ZQSET", {"31", "32", "3", ptr(selectors), "2", ptr(ints), "12", ptr(chars), c, r});
    ZQSET(31, 32, 3, selectors, 2, ints, 12, chars, &cc, &rc);
    expect("ZQPUT1", {"41", ptr(od), ptr(md), ptr(pmo), "7", ptr(buffer), c, r});
    ZQPUT1(41, od, md, pmo, 7, buffer, &cc, &rc);
    expect("ZQBACK", {"51", c, r});
    ZQBACK(51, &cc, &rc);
    expect("ZQCMIT", {"52", c, r});
    ZQCMIT(52, &cc, &rc);
    // Null pointers and zero counts both come out as "0", so this call also covers null arguments.
    expect("ZQINQ", {"61", "62", "1", ptr(selectors), "0", "0", "0", "0", c, r});
    ZQINQ(61, 62, 1, selectors, 0, nullptr, 0, nullptr, &cc, &rc);
    expect("ZQCONNX", {ptr(qmgr), qmgr, ptr(cno), ptr(&hconn), c, r});
    ZQCONNX(qmgr, cno, &hconn, &cc, &rc);
    expect("ZQBEGIN", {"71", ptr(bo), c, r});
    ZQBEGIN(71, bo, &cc, &rc);
    std::printf("hconn=%d\n", hconn);
    return 0;
}

int connect() {
    kivThread* worker = new kivThread();
    // Starting from TS_RUN means that a TS_REST seen below was set during the run.
    worker->state = TS_RUN;
    std::atomic<bool> done{false};
    ZQLONG cc = -1, rc = -1;
    ZQHCONN hconn = 0;
    auto started = std::chrono::steady_clock::now();
    // The lambda holds references to locals of this function, so the thread must be joined before
    // they go out of scope.
    std::thread t([&] {
        kivBindThread(worker);
        char qmgr[] = "QM.TEST";
        ZQCONN(qmgr, &hconn, &cc, &rc);
        done = true;
    });
    bool sawRest = false;
    while (!done) {
        if (worker->state == TS_REST) sawRest = true;
        // The state is sampled about every 20 ms, so a rest must outlast that gap to be certain of
        // being seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After the join the codes, the handle and the final state can be read, and worker can be
    // deleted.
    t.join();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started).count();
    show("ZQCONN", cc, rc);
    // Times of 3003 ms or more print as 3003 to keep the output the same between runs: 3020 gives
    // 3003, while 2990 is printed as it is.
    std::printf("rest=%s state-after=%d elapsed-at-least-ms=%s hconn=%d\n", sawRest ? "seen" : "no",
                static_cast<int>(worker->state), ms >= 3003 ? "3003" : std::to_string(ms).c_str(),
                hconn);
    delete worker;
    return 0;
}

}  // namespace

// Returns 2 for a missing or unknown mode and otherwise 0, even when a call fails; the outcome is
// in the printed codes.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // Line buffering holds even when stdout is a pipe or file, so finished lines are not kept
    // back.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    static PrintingLogger logger;
    pML = &logger;
    std::string what = argv[1];
    ZQLONG cc = -1, rc = -1;
    if (what == "open2") {
        ZQHOBJ hobj = 0;
        ZQOPEN(1, nullptr, 0, &hobj, &cc, &rc);
        show("ZQOPEN", cc, rc);
        // Reset so that the second call cannot show the codes of the first.
        cc = rc = -1;
        ZQOPEN(1, nullptr, 0, &hobj, &cc, &rc);
        show("ZQOPEN", cc, rc);
    } else if (what == "skip") {
        setSkipMsgLog(1);
        ZQHOBJ hobj = 0;
        ZQOPEN(1, nullptr, 0, &hobj, &cc, &rc);
        show("ZQOPEN", cc, rc);
        cc = rc = -1;
        ZQINQ(1, 2, 0, nullptr, 0, nullptr, 0, nullptr, &cc, &rc);
        show("ZQINQ", cc, rc);
    } else if (what == "init") {
        std::printf("ZQInit=%d\n", ZQInit());
        std::printf("ZQInit=%d\n", ZQInit());
        ZQINQ(1, 2, 0, nullptr, 0, nullptr, 0, nullptr, &cc, &rc);
        show("ZQINQ", cc, rc);
        ZQHCONN h = 0;
        char qmgr[] = "QM";
        ZQCONN(qmgr, &h, &cc, &rc);
        show("ZQCONN", cc, rc);
    } else if (what == "close") {
        ZQHOBJ hobj = 0;
        ZQCLOSE(1, &hobj, 0, &cc, &rc);
        show("ZQCLOSE", cc, rc);
    } else if (what == "args") {
        return args();
    } else if (what == "connect") {
        return connect();
    } else if (what == "connectx") {
        ZQHCONN h = 0;
        char qmgr[] = "QM";
        ZQCONNX(qmgr, nullptr, &h, &cc, &rc);
        show("ZQCONNX", cc, rc);
    } else {
        return 2;
    }
    return 0;
}
