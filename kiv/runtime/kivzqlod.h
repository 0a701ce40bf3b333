// kivzqlod.h - the message-queue client loader.  The runtime does not link
// the message-queuing product's client library: the thirteen stubs below
// carry the names of its entry points, load the library by name on their
// first call ("libzqm_r.so", or "libzqic_r.so" when KIVUSEZQCLIENT is
// "TRUE" in any case) and forward their arguments unchanged.  Without the
// library or the entry point a stub answers completion code 2 and reason
// 2195 through its last two arguments and reports message 575.
//
// Handles are 32-bit integers and the product's structures are passed as
// opaque pointers.  The library stays loaded until the process ends.
#ifndef KIV_RUNTIME_KIVZQLOD_H
#define KIV_RUNTIME_KIVZQLOD_H

#include <cstdint>

typedef int32_t ZQLONG;
typedef int32_t ZQHCONN;
typedef int32_t ZQHOBJ;

constexpr ZQLONG ZQCC_OK = 0;
constexpr ZQLONG ZQCC_FAILED = 2;
constexpr ZQLONG ZQRC_NOT_AVAILABLE = 2195;  // library or entry point missing
constexpr ZQLONG ZQRC_CONN_RETRY = 2059;     // the connect is tried again
constexpr ZQLONG ZQRC_CONN_GOOD = 2391;      // taken as a successful connect

extern "C" {
void ZQCONN(char* qmgrName, ZQHCONN* hconn, ZQLONG* compCode, ZQLONG* reason);
void ZQPUT(ZQHCONN hconn, ZQHOBJ hobj, void* msgDesc, void* putOptions, ZQLONG bufferLength,
           void* buffer, ZQLONG* compCode, ZQLONG* reason);
void ZQGET(ZQHCONN hconn, ZQHOBJ hobj, void* msgDesc, void* getOptions, ZQLONG bufferLength,
           void* buffer, ZQLONG* dataLength, ZQLONG* compCode, ZQLONG* reason);
void ZQOPEN(ZQHCONN hconn, void* objDesc, ZQLONG options, ZQHOBJ* hobj, ZQLONG* compCode,
            ZQLONG* reason);
void ZQCLOSE(ZQHCONN hconn, ZQHOBJ* hobj, ZQLONG options, ZQLONG* compCode, ZQLONG* reason);
void ZQDISC(ZQHCONN* hconn, ZQLONG* compCode, ZQLONG* reason);
void ZQSET(ZQHCONN hconn, ZQHOBJ hobj, ZQLONG selectorCount, ZQLONG* selectors,
           ZQLONG intAttrCount, ZQLONG* intAttrs, ZQLONG charAttrLength, char* charAttrs,
           ZQLONG* compCode, ZQLONG* reason);
void ZQPUT1(ZQHCONN hconn, void* objDesc, void* msgDesc, void* putOptions, ZQLONG bufferLength,
            void* buffer, ZQLONG* compCode, ZQLONG* reason);
void ZQBACK(ZQHCONN hconn, ZQLONG* compCode, ZQLONG* reason);
void ZQCMIT(ZQHCONN hconn, ZQLONG* compCode, ZQLONG* reason);
void ZQINQ(ZQHCONN hconn, ZQHOBJ hobj, ZQLONG selectorCount, ZQLONG* selectors,
           ZQLONG intAttrCount, ZQLONG* intAttrs, ZQLONG charAttrLength, char* charAttrs,
           ZQLONG* compCode, ZQLONG* reason);
void ZQCONNX(char* qmgrName, void* connectOptions, ZQHCONN* hconn, ZQLONG* compCode,
             ZQLONG* reason);
void ZQBEGIN(ZQHCONN hconn, void* beginOptions, ZQLONG* compCode, ZQLONG* reason);
}

// Loads the library and resolves all thirteen entry points: 1 when all are
// there (at once after an earlier success), else 0 after message 584 (no
// library) or 586 (the first missing entry point; the pointers resolved
// before it stay set).  Message 585 names the library loaded.
int ZQInit();

// Non-zero: none of the loader's messages (575, 584, 585, 586, 587) is
// issued.
void setSkipMsgLog(int skip);

#endif
