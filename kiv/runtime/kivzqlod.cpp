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

// Forwards message-queue calls to a client library that is loaded by name at run time. A stub
// first asks ready, which runs ZQInit while libraryFound is 0 and lets the call pass only when the
// stub's slot in g_zqEntryPoints is filled. The two connect stubs then act on the reason code; the
// others go through forward and hand back what the library answered. The library, the pointer
// table, libraryFound and skipMessages are shared by the whole process, so setSkipMsgLog must come
// before the first stub call if the load messages are to be held back.
constexpr uint16_t kComp = 11;
constexpr const char* kInitFunction = "KIVZQLOD:ZQCONN";
constexpr const char* kMissingText = "ZQ library/dll is not found (or) ZQ function address is NULL";

// Written without a lock: two threads making their first call together
// both load and store the same addresses.
uint32_t libraryFound = 0;
unsigned char skipMessages = 0;
OSSHLibrary library;

typedef void (*pfnCONN)(char*, ZQHCONN*, ZQLONG*, ZQLONG*);
typedef void (*pfnCONNX)(char*, void*, ZQHCONN*, ZQLONG*, ZQLONG*);

}  // namespace

// The entry points in resolution order, and their pointers in that order.
const char* const g_ppFunctionNameList[13] = {"ZQCONN", "ZQPUT",  "ZQGET",  "ZQOPEN", "ZQCLOSE",
                                              "ZQDISC", "ZQSET",  "ZQPUT1", "ZQBACK", "ZQCMIT",
                                              "ZQINQ",  "ZQCONNX", "ZQBEGIN"};
// The stubs address this table by fixed numbers, so a name moved in the list above needs the same
// change in its stub: ZQCONNX passes 11 and ZQBEGIN 12.
OSSLibFunction g_zqEntryPoints[13];

namespace {

// F must be the exact signature of entry k; the cast hides a mismatch from the compiler.
template <class F>
F entry(int k) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(g_zqEntryPoints[k]));
}

// An unset variable becomes an empty string, because the value goes to strcasecmp and into
// messages 584 and 585, and strcasecmp needs a real string.
const char* variableValue() {
    const char* v = std::getenv("KIVUSEZQCLIENT");
    return v ? v : "";
}

// Steps 2 to 4 of every stub: load when needed, then whether the entry
// point can be called.  Without it the call fails with 2 and 2195 and
// message 575.
bool ready(int k, const char* function, const char* call, ZQLONG* compCode, ZQLONG* reason,
           bool textAsObject = false) {
    // A failed load leaves 0 here, so the next stub call tries again; after a success ZQInit is
    // not entered from here any more.
    if (libraryFound == 0) libraryFound = static_cast<uint32_t>(ZQInit());
    // Both tests count: when ZQInit stops at a missing name, the slots before it are filled, yet
    // libraryFound stays 0 and none of them is called.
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

// Formats a code for a message insert, 26 as "0x1A". The string is a temporary: its c_str() lasts
// only to the end of the logging call it is written in.
std::string hexCode(EcfErrorCode c) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(c));
    return b;
}
// Steps 1 to 5 of every stub but the connects: the entry point k is called
// with the stub's arguments and the two code pointers when it can be.
template <class... A>
void forward(int k, uint16_t traceId, const char* call, bool textAsObject, ZQLONG* compCode,
             ZQLONG* reason, A... args) {
    kivTrcScope trc(kComp, traceId);
    char function[32];
    std::snprintf(function, sizeof function, "KIVZQLOD:%s", call);
    // The signature called is built from the deduced types of args plus the two code pointers, so
    // a stub must pass its parameters with the entry point's own types and in its order. When
    // ready refuses, it has already set both codes.
    if (ready(k, function, call, compCode, reason, textAsObject))
        entry<void (*)(A..., ZQLONG*, ZQLONG*)>(k)(args..., compCode, reason);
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
    // rc is also 0 when an earlier attempt loaded the library but missed an entry point; such a
    // retry skips the load and resolves all the names again.
    if (rc != 0) {
        if (!skipMessages) {
            const char* description = ecfErrorGetDescription(rc);
            ML_MsgToLog(584, kInitFunction, 1, nullptr, nullptr, 4, name, hexCode(rc).c_str(),
                        description ? description : "", value);
        }
        return trc.result(0);
    }
    if (!skipMessages) ML_MsgToLog(585, kInitFunction, 1, nullptr, nullptr, 2, name, value);
    // Stops at the first name that is missing. If ZQOPEN (k = 3) is not found, slots 0 to 2 are
    // set, the result is 0 and no later name is looked up.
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
        // Only the completion code is changed; the caller still sees 2391 as the reason.
        if (*reason == ZQRC_CONN_GOOD) {
            *compCode = ZQCC_OK;
            return;
        }
        // Any other reason, success or failure, ends the loop with the library's codes untouched.
        if (*reason != ZQRC_CONN_RETRY) return;
        // The queue manager is not there yet: wait, showing REST, and try
        // again, at most ten waits.
        if (kivThread* t = findThread())
            t->restFor(1001);
        else
            ossSleep(1001);
        ++waits;
        // Reported at the first wait only, so one connect logs message 587 at most once however
        // long it retries.
        if (waits == 1 && !skipMessages)
            ML_MsgToLog(587, "KIVZQLOD:ZQCONN", 1, nullptr, nullptr, 0);
        // While the answer stays 2059 the library is called ten times: once before the loop and
        // once after each of waits 1 to 9. After the tenth wait the codes of the last call go back
        // to the caller.
        if (waits == 10) return;
        call(qmgrName, hconn, compCode, reason);
    }
}

// Unlike ZQCONN this connect makes a single attempt: reason 2059 goes straight back to the caller,
// who has to do any waiting.
void ZQCONNX(char* qmgrName, void* connectOptions, ZQHCONN* hconn, ZQLONG* compCode,
             ZQLONG* reason) {
    kivTrcScope trc(kComp, 90);
    if (!ready(11, "KIVZQLOD:ZQCONNX", "ZQCONNX", compCode, reason)) return;
    entry<pfnCONNX>(11)(qmgrName, connectOptions, hconn, compCode, reason);
    if (*reason == ZQRC_CONN_GOOD) *compCode = ZQCC_OK;
}

void ZQPUT(ZQHCONN hconn, ZQHOBJ hobj, void* msgDesc, void* putOptions, ZQLONG bufferLength,
           void* buffer, ZQLONG* compCode, ZQLONG* reason) {
    // In the stubs the trace number is the table index plus 79: here 1 and 80, for ZQBEGIN 12 and
    // 91.
    forward(1, 80, "ZQPUT", false, compCode, reason, hconn, hobj, msgDesc, putOptions, bufferLength,
            buffer);
}

void ZQGET(ZQHCONN hconn, ZQHOBJ hobj, void* msgDesc, void* getOptions, ZQLONG bufferLength,
           void* buffer, ZQLONG* dataLength, ZQLONG* compCode, ZQLONG* reason) {
    forward(2, 81, "ZQGET", false, compCode, reason, hconn, hobj, msgDesc, getOptions, bufferLength,
            buffer, dataLength);
}

void ZQOPEN(ZQHCONN hconn, void* objDesc, ZQLONG options, ZQHOBJ* hobj, ZQLONG* compCode,
            ZQLONG* reason) {
    forward(3, 82, "ZQOPEN", false, compCode, reason, hconn, objDesc, options, hobj);
}

void ZQCLOSE(ZQHCONN hconn, ZQHOBJ* hobj, ZQLONG options, ZQLONG* compCode, ZQLONG* reason) {
    // The close reports the text in the object-name position.
    forward(4, 83, "ZQCLOSE", true, compCode, reason, hconn, hobj, options);
}

void ZQDISC(ZQHCONN* hconn, ZQLONG* compCode, ZQLONG* reason) {
    forward(5, 84, "ZQDISC", false, compCode, reason, hconn);
}

void ZQSET(ZQHCONN hconn, ZQHOBJ hobj, ZQLONG selectorCount, ZQLONG* selectors,
           ZQLONG intAttrCount, ZQLONG* intAttrs, ZQLONG charAttrLength, char* charAttrs,
           ZQLONG* compCode, ZQLONG* reason) {
    forward(6, 85, "ZQSET", false, compCode, reason, hconn, hobj, selectorCount, selectors,
            intAttrCount, intAttrs, charAttrLength, charAttrs);
}

void ZQPUT1(ZQHCONN hconn, void* objDesc, void* msgDesc, void* putOptions, ZQLONG bufferLength,
            void* buffer, ZQLONG* compCode, ZQLONG* reason) {
    forward(7, 86, "ZQPUT1", false, compCode, reason, hconn, objDesc, msgDesc, putOptions,
            bufferLength, buffer);
}

void ZQBACK(ZQHCONN hconn, ZQLONG* compCode, ZQLONG* reason) {
    forward(8, 87, "ZQBACK", false, compCode, reason, hconn);
}

void ZQCMIT(ZQHCONN hconn, ZQLONG* compCode, ZQLONG* reason) {
    forward(9, 88, "ZQCMIT", false, compCode, reason, hconn);
}

void ZQINQ(ZQHCONN hconn, ZQHOBJ hobj, ZQLONG selectorCount, ZQLONG* selectors,
           ZQLONG intAttrCount, ZQLONG* intAttrs, ZQLONG charAttrLength, char* charAttrs,
           ZQLONG* compCode, ZQLONG* reason) {
    forward(10, 89, "ZQINQ", false, compCode, reason, hconn, hobj, selectorCount, selectors,
            intAttrCount, intAttrs, charAttrLength, charAttrs);
}

void ZQBEGIN(ZQHCONN hconn, void* beginOptions, ZQLONG* compCode, ZQLONG* reason) {
    forward(12, 91, "ZQBEGIN", false, compCode, reason, hconn, beginOptions);
}

}  // extern "C"
