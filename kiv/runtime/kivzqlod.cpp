// kivzqlod.cpp - the message-queue client loader and its thirteen stubs.
#include "kivzqlod.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ecf.h"
#include "kivmsg.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivtrace.h"
#include "ossLibrary.h"
#include "ossTime.h"

namespace {

constexpr uint16_t kComp = 11;
constexpr const char* kInitFunction = "KIVZQLOD:ZQCONN";
constexpr const char* kMissingText = "ZQ library/dll is not found (or) ZQ function address is NULL";

// Written without a lock: two threads making their first call together
// both load and store the same addresses.
uint32_t libraryFound = 0;
unsigned char skipMessages = 0;
OSSHLibrary library;

typedef void (*pfnCONN)(char*, ZQHCONN*, ZQLONG*, ZQLONG*);
typedef void (*pfnPUT)(ZQHCONN, ZQHOBJ, void*, void*, ZQLONG, void*, ZQLONG*, ZQLONG*);
typedef void (*pfnGET)(ZQHCONN, ZQHOBJ, void*, void*, ZQLONG, void*, ZQLONG*, ZQLONG*, ZQLONG*);
typedef void (*pfnOPEN)(ZQHCONN, void*, ZQLONG, ZQHOBJ*, ZQLONG*, ZQLONG*);
typedef void (*pfnCLOSE)(ZQHCONN, ZQHOBJ*, ZQLONG, ZQLONG*, ZQLONG*);
typedef void (*pfnDISC)(ZQHCONN*, ZQLONG*, ZQLONG*);
typedef void (*pfnSET)(ZQHCONN, ZQHOBJ, ZQLONG, ZQLONG*, ZQLONG, ZQLONG*, ZQLONG, char*, ZQLONG*,
                       ZQLONG*);
typedef void (*pfnPUT1)(ZQHCONN, void*, void*, void*, ZQLONG, void*, ZQLONG*, ZQLONG*);
typedef void (*pfnSYNC)(ZQHCONN, ZQLONG*, ZQLONG*);
typedef void (*pfnCONNX)(char*, void*, ZQHCONN*, ZQLONG*, ZQLONG*);
typedef void (*pfnBEGIN)(ZQHCONN, void*, ZQLONG*, ZQLONG*);

}  // namespace

// The entry points in resolution order, and their pointers in that order.
const char* const g_ppFunctionNameList[13] = {"ZQCONN", "ZQPUT",  "ZQGET",  "ZQOPEN", "ZQCLOSE",
                                              "ZQDISC", "ZQSET",  "ZQPUT1", "ZQBACK", "ZQCMIT",
                                              "ZQINQ",  "ZQCONNX", "ZQBEGIN"};
OSSLibFunction g_zqEntryPoints[13];

namespace {

template <class F>
F entry(int k) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(g_zqEntryPoints[k]));
}

const char* variableValue() {
    const char* v = std::getenv("KIVUSEZQCLIENT");
    return v ? v : "";
}

// Steps 2 to 4 of every stub: load when needed, then whether the entry
// point can be called.  Without it the call fails with 2 and 2195 and
// message 575.
bool ready(int k, const char* function, const char* call, ZQLONG* compCode, ZQLONG* reason,
           bool textAsObject = false) {
    if (libraryFound == 0) libraryFound = static_cast<uint32_t>(ZQInit());
    if (libraryFound == 1 && g_zqEntryPoints[k] != nullptr) return true;
    *compCode = ZQCC_FAILED;
    *reason = ZQRC_NOT_AVAILABLE;
    if (!skipMessages) {
        if (textAsObject)
            ML_ZqMsg(function, call, ZQRC_NOT_AVAILABLE, kMissingText, nullptr, 1);
        else
            ML_ZqMsg(function, call, ZQRC_NOT_AVAILABLE, nullptr, kMissingText, 1);
    }
    return false;
}

std::string hexCode(EcfErrorCode c) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(c));
    return b;
}
}  // namespace

void setSkipMsgLog(int skip) { skipMessages = static_cast<unsigned char>(skip); }

int ZQInit() {
    kivTrcScope trc(kComp, 78);
    if (libraryFound == 1) return trc.result(1);
    const char* value = variableValue();
    const char* name = strcasecmp(value, "TRUE") == 0 ? "libzqic_r.so" : "libzqm_r.so";
    // 4 selects none of global symbols, quiet failure or lazy binding.
    EcfErrorCode rc = library.isLoaded() ? 0 : library.load(name, 4);
    if (rc != 0) {
        if (!skipMessages) {
            const char* description = ecfErrorGetDescription(rc);
            ML_MsgToLog(584, kInitFunction, 1, nullptr, nullptr, 4, name, hexCode(rc).c_str(),
                        description ? description : "", value);
        }
        return trc.result(0);
    }
    if (!skipMessages) ML_MsgToLog(585, kInitFunction, 1, nullptr, nullptr, 2, name, value);
    for (int k = 0; k < 13; ++k) {
        OSSLibFunction f = nullptr;
        EcfErrorCode c = library.getFuncAddress(g_ppFunctionNameList[k], &f);
        if (c != 0) {
            if (!skipMessages) {
                const char* description = ecfErrorGetDescription(c);
                ML_MsgToLog(586, kInitFunction, 1, nullptr, nullptr, 3, g_ppFunctionNameList[k],
                            hexCode(c).c_str(), description ? description : "");
            }
            return trc.result(0);
        }
        g_zqEntryPoints[k] = f;
    }
    return trc.result(1);
}

extern "C" {

void ZQCONN(char* qmgrName, ZQHCONN* hconn, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 79);
    if (!ready(0, "KIVZQLOD:ZQCONN", "ZQCONN", compCode, reason)) return;
    auto call = entry<pfnCONN>(0);
    call(qmgrName, hconn, compCode, reason);
    for (int waits = 0;;) {
        if (*reason == ZQRC_CONN_GOOD) {
            *compCode = ZQCC_OK;
            return;
        }
        if (*reason != ZQRC_CONN_RETRY) return;
        // The queue manager is not there yet: wait, showing REST, and try
        // again, at most ten waits.
        if (kivThread* t = findThread())
            t->restFor(1001);
        else
            ossSleep(1001);
        ++waits;
        if (waits == 1 && !skipMessages)
            ML_MsgToLog(587, "KIVZQLOD:ZQCONN", 1, nullptr, nullptr, 0);
        if (waits == 10) return;
        call(qmgrName, hconn, compCode, reason);
    }
}

void ZQCONNX(char* qmgrName, void* connectOptions, ZQHCONN* hconn, ZQLONG* compCode,
             ZQLONG* reason) {
    kivTrcScope trc(kComp, 90);
    if (!ready(11, "KIVZQLOD:ZQCONNX", "ZQCONNX", compCode, reason)) return;
    entry<pfnCONNX>(11)(qmgrName, connectOptions, hconn, compCode, reason);
    if (*reason == ZQRC_CONN_GOOD) *compCode = ZQCC_OK;
}

void ZQPUT(ZQHCONN hconn, ZQHOBJ hobj, void* msgDesc, void* putOptions, ZQLONG bufferLength,
           void* buffer, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 80);
    if (ready(1, "KIVZQLOD:ZQPUT", "ZQPUT", compCode, reason))
        entry<pfnPUT>(1)(hconn, hobj, msgDesc, putOptions, bufferLength, buffer, compCode, reason);
}

void ZQGET(ZQHCONN hconn, ZQHOBJ hobj, void* msgDesc, void* getOptions, ZQLONG bufferLength,
           void* buffer, ZQLONG* dataLength, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 81);
    if (ready(2, "KIVZQLOD:ZQGET", "ZQGET", compCode, reason))
        entry<pfnGET>(2)(hconn, hobj, msgDesc, getOptions, bufferLength, buffer, dataLength,
                         compCode, reason);
}

void ZQOPEN(ZQHCONN hconn, void* objDesc, ZQLONG options, ZQHOBJ* hobj, ZQLONG* compCode,
            ZQLONG* reason) {
    kivTrcScope trc(kComp, 82);
    if (ready(3, "KIVZQLOD:ZQOPEN", "ZQOPEN", compCode, reason))
        entry<pfnOPEN>(3)(hconn, objDesc, options, hobj, compCode, reason);
}

void ZQCLOSE(ZQHCONN hconn, ZQHOBJ* hobj, ZQLONG options, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 83);
    // The close reports the text in the object-name position.
    if (ready(4, "KIVZQLOD:ZQCLOSE", "ZQCLOSE", compCode, reason, true))
        entry<pfnCLOSE>(4)(hconn, hobj, options, compCode, reason);
}

void ZQDISC(ZQHCONN* hconn, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 84);
    if (ready(5, "KIVZQLOD:ZQDISC", "ZQDISC", compCode, reason))
        entry<pfnDISC>(5)(hconn, compCode, reason);
}

void ZQSET(ZQHCONN hconn, ZQHOBJ hobj, ZQLONG selectorCount, ZQLONG* selectors,
           ZQLONG intAttrCount, ZQLONG* intAttrs, ZQLONG charAttrLength, char* charAttrs,
           ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 85);
    if (ready(6, "KIVZQLOD:ZQSET", "ZQSET", compCode, reason))
        entry<pfnSET>(6)(hconn, hobj, selectorCount, selectors, intAttrCount, intAttrs,
                         charAttrLength, charAttrs, compCode, reason);
}

void ZQPUT1(ZQHCONN hconn, void* objDesc, void* msgDesc, void* putOptions, ZQLONG bufferLength,
            void* buffer, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 86);
    if (ready(7, "KIVZQLOD:ZQPUT1", "ZQPUT1", compCode, reason))
        entry<pfnPUT1>(7)(hconn, objDesc, msgDesc, putOptions, bufferLength, buffer, compCode,
                          reason);
}

void ZQBACK(ZQHCONN hconn, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 87);
    if (ready(8, "KIVZQLOD:ZQBACK", "ZQBACK", compCode, reason))
        entry<pfnSYNC>(8)(hconn, compCode, reason);
}

void ZQCMIT(ZQHCONN hconn, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 88);
    if (ready(9, "KIVZQLOD:ZQCMIT", "ZQCMIT", compCode, reason))
        entry<pfnSYNC>(9)(hconn, compCode, reason);
}

void ZQINQ(ZQHCONN hconn, ZQHOBJ hobj, ZQLONG selectorCount, ZQLONG* selectors,
           ZQLONG intAttrCount, ZQLONG* intAttrs, ZQLONG charAttrLength, char* charAttrs,
           ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 89);
    if (ready(10, "KIVZQLOD:ZQINQ", "ZQINQ", compCode, reason))
        entry<pfnSET>(10)(hconn, hobj, selectorCount, selectors, intAttrCount, intAttrs,
                          charAttrLength, charAttrs, compCode, reason);
}

void ZQBEGIN(ZQHCONN hconn, void* beginOptions, ZQLONG* compCode, ZQLONG* reason) {
    kivTrcScope trc(kComp, 91);
    if (ready(12, "KIVZQLOD:ZQBEGIN", "ZQBEGIN", compCode, reason))
        entry<pfnBEGIN>(12)(hconn, beginOptions, compCode, reason);
}

}  // extern "C"
