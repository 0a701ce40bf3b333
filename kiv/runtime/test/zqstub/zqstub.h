// zqstub.h - the entry points of the stand-in message-queue client library,
// declared from what the runtime's loader relies on: thirteen C functions
// with fixed argument counts, handles as 32-bit integers, the product's
// structures as opaque pointers, and the completion and reason codes
// returned through the last two arguments.
#ifndef KIV_RUNTIME_TEST_ZQSTUB_H
#define KIV_RUNTIME_TEST_ZQSTUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t zqLong;

void ZQCONN(char* qmgr, zqLong* hconn, zqLong* cc, zqLong* rc);
void ZQPUT(zqLong hconn, zqLong hobj, void* md, void* pmo, zqLong length, void* buffer, zqLong* cc,
           zqLong* rc);
void ZQGET(zqLong hconn, zqLong hobj, void* md, void* gmo, zqLong length, void* buffer,
           zqLong* dataLength, zqLong* cc, zqLong* rc);
void ZQOPEN(zqLong hconn, void* od, zqLong options, zqLong* hobj, zqLong* cc, zqLong* rc);
void ZQCLOSE(zqLong hconn, zqLong* hobj, zqLong options, zqLong* cc, zqLong* rc);
void ZQDISC(zqLong* hconn, zqLong* cc, zqLong* rc);
void ZQSET(zqLong hconn, zqLong hobj, zqLong selectorCount, zqLong* selectors, zqLong intCount,
           zqLong* ints, zqLong charLength, char* chars, zqLong* cc, zqLong* rc);
void ZQPUT1(zqLong hconn, void* od, void* md, void* pmo, zqLong length, void* buffer, zqLong* cc,
            zqLong* rc);
void ZQBACK(zqLong hconn, zqLong* cc, zqLong* rc);
void ZQCMIT(zqLong hconn, zqLong* cc, zqLong* rc);
void ZQINQ(zqLong hconn, zqLong hobj, zqLong selectorCount, zqLong* selectors, zqLong intCount,
           zqLong* ints, zqLong charLength, char* chars, zqLong* cc, zqLong* rc);
void ZQCONNX(char* qmgr, void* cno, zqLong* hconn, zqLong* cc, zqLong* rc);
void ZQBEGIN(zqLong hconn, void* bo, zqLong* cc, zqLong* rc);

#ifdef __cplusplus
}
#endif

#endif
