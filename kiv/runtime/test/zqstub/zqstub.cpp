// zqstub.cpp - stand-in message-queue client library for the loader's tests.
//
// Built as libzqm_r.so and libzqic_r.so (ZQSTUB_VARIANT names the variant)
// and once without ZQINQ (ZQSTUB_LACK_ZQINQ).  Each call appends one line to
// the file named by ZQSTUB_LOG:
//     <variant> <entry point> <call number> <arguments...>
// integers in decimal, pointers as 0x... (null as 0).  The completion and
// reason codes come from the rules file named by ZQSTUB_RULES, one rule a
// line:
//     <entry point> <calls> <completion> <reason>
// where calls is "*" (every call), "n" (the n-th call) or "n-m"; the first
// rule that fits wins; no rule gives 0 and 0.  ZQCONN and ZQCONNX hand back
// the connection handle 101 (libzqm_r) or 202 (libzqic_r).
#include "zqstub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#ifndef ZQSTUB_VARIANT
#error "ZQSTUB_VARIANT must name the variant"
#endif

namespace {

struct Counter {
    const char* name;
    int calls;
};
Counter counters[13] = {{"ZQCONN", 0}, {"ZQPUT", 0},  {"ZQGET", 0},  {"ZQOPEN", 0},
                        {"ZQCLOSE", 0}, {"ZQDISC", 0}, {"ZQSET", 0},  {"ZQPUT1", 0},
                        {"ZQBACK", 0}, {"ZQCMIT", 0}, {"ZQINQ", 0},  {"ZQCONNX", 0},
                        {"ZQBEGIN", 0}};

int nextCall(const char* name) {
    for (Counter& c : counters)
        if (std::strcmp(c.name, name) == 0) return ++c.calls;
    return 0;
}

std::string ptr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, p ? "%p" : "0", p);
    return b;
}
std::string num(long v) { return std::to_string(v); }

// Records the call and sets the codes by the rules.
void answer(const char* name, std::initializer_list<std::string> args, zqLong* cc, zqLong* rc) {
    int n = nextCall(name);
    if (const char* log = std::getenv("ZQSTUB_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s %s %d", ZQSTUB_VARIANT, name, n);
            for (const std::string& a : args) std::fprintf(f, " %s", a.c_str());
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    zqLong completion = 0, reason = 0;
    if (const char* rules = std::getenv("ZQSTUB_RULES")) {
        if (FILE* f = std::fopen(rules, "r")) {
            char entry[32], calls[32];
            long c = 0, r = 0;
            while (std::fscanf(f, "%31s %31s %ld %ld", entry, calls, &c, &r) == 4) {
                if (std::strcmp(entry, name) != 0) continue;
                int from = 0, to = 0;
                bool fits = std::strcmp(calls, "*") == 0 ||
                            (std::sscanf(calls, "%d-%d", &from, &to) == 2 && n >= from && n <= to) ||
                            (std::strchr(calls, '-') == nullptr && std::atoi(calls) == n);
                if (fits) {
                    completion = static_cast<zqLong>(c);
                    reason = static_cast<zqLong>(r);
                    break;
                }
            }
            std::fclose(f);
        }
    }
    *cc = completion;
    *rc = reason;
}

const zqLong kHandle = std::strcmp(ZQSTUB_VARIANT, "zqm") == 0 ? 101 : 202;

}  // namespace

extern "C" {

void ZQCONN(char* qmgr, zqLong* hconn, zqLong* cc, zqLong* rc) {
    answer("ZQCONN", {ptr(qmgr), qmgr ? qmgr : "", ptr(hconn), ptr(cc), ptr(rc)}, cc, rc);
    if (hconn) *hconn = kHandle;
}

void ZQCONNX(char* qmgr, void* cno, zqLong* hconn, zqLong* cc, zqLong* rc) {
    answer("ZQCONNX", {ptr(qmgr), qmgr ? qmgr : "", ptr(cno), ptr(hconn), ptr(cc), ptr(rc)}, cc, rc);
    if (hconn) *hconn = kHandle;
}

void ZQPUT(zqLong hconn, zqLong hobj, void* md, void* pmo, zqLong length, void* buffer, zqLong* cc,
           zqLong* rc) {
    answer("ZQPUT", {num(hconn), num(hobj), ptr(md), ptr(pmo), num(length), ptr(buffer), ptr(cc), ptr(rc)},
           cc, rc);
}

void ZQGET(zqLong hconn, zqLong hobj, void* md, void* gmo, zqLong length, void* buffer,
           zqLong* dataLength, zqLong* cc, zqLong* rc) {
    answer("ZQGET", {num(hconn), num(hobj), ptr(md), ptr(gmo), num(length), ptr(buffer),
                     ptr(dataLength), ptr(cc), ptr(rc)},
           cc, rc);
}

void ZQOPEN(zqLong hconn, void* od, zqLong options, zqLong* hobj, zqLong* cc, zqLong* rc) {
    answer("ZQOPEN", {num(hconn), ptr(od), num(options), ptr(hobj), ptr(cc), ptr(rc)}, cc, rc);
}

void ZQCLOSE(zqLong hconn, zqLong* hobj, zqLong options, zqLong* cc, zqLong* rc) {
    answer("ZQCLOSE", {num(hconn), ptr(hobj), num(options), ptr(cc), ptr(rc)}, cc, rc);
}

void ZQDISC(zqLong* hconn, zqLong* cc, zqLong* rc) {
    answer("ZQDISC", {ptr(hconn), ptr(cc), ptr(rc)}, cc, rc);
}

void ZQSET(zqLong hconn, zqLong hobj, zqLong selectorCount, zqLong* selectors, zqLong intCount,
           zqLong* ints, zqLong charLength, char* chars, zqLong* cc, zqLong* rc) {
    answer("ZQSET", {num(hconn), num(hobj), num(selectorCount), ptr(selectors), num(intCount),
                     ptr(ints), num(charLength), ptr(chars), ptr(cc), ptr(rc)},
           cc, rc);
}

void ZQPUT1(zqLong hconn, void* od, void* md, void* pmo, zqLong length, void* buffer, zqLong* cc,
            zqLong* rc) {
    answer("ZQPUT1", {num(hconn), ptr(od), ptr(md), ptr(pmo), num(length), ptr(buffer), ptr(cc), ptr(rc)},
           cc, rc);
}

void ZQBACK(zqLong hconn, zqLong* cc, zqLong* rc) {
    answer("ZQBACK", {num(hconn), ptr(cc), ptr(rc)}, cc, rc);
}

void ZQCMIT(zqLong hconn, zqLong* cc, zqLong* rc) {
    answer("ZQCMIT", {num(hconn), ptr(cc), ptr(rc)}, cc, rc);
}

#ifndef ZQSTUB_LACK_ZQINQ
void ZQINQ(zqLong hconn, zqLong hobj, zqLong selectorCount, zqLong* selectors, zqLong intCount,
           zqLong* ints, zqLong charLength, char* chars, zqLong* cc, zqLong* rc) {
    answer("ZQINQ", {num(hconn), num(hobj), num(selectorCount), ptr(selectors), num(intCount),
                     ptr(ints), num(charLength), ptr(chars), ptr(cc), ptr(rc)},
           cc, rc);
}
#endif

void ZQBEGIN(zqLong hconn, void* bo, zqLong* cc, zqLong* rc) {
    answer("ZQBEGIN", {num(hconn), ptr(bo), ptr(cc), ptr(rc)}, cc, rc);
}

}  // extern "C"
