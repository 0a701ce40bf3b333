// Context.cpp - application contexts.
//
// Every thread has an implicit context of its own; a program that begins
// contexts attaches one to a thread at a time, and the attached context
// then carries the thread's connection.  The registry of begun contexts is
// process-wide, guarded by registryMutex; a context's connection pointer is
// guarded by the context's own mutex only against sqleInterruptCtx, which
// may come from another thread.
#include <pthread.h>

#include <cstdlib>
#include <set>

#include "Engine.h"
#include "zurenv.h"

namespace zur {

namespace {
std::mutex registryMutex;
std::set<Context*> registry;
int contextType = 0;
// Plain pointers in static TLS; the implicit context is deleted at thread
// exit through a key destructor (which rolls back its open work).
thread_local Context* attached __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local Context* implicitCtx __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local Context* cliCtx __attribute__((tls_model("initial-exec"))) = nullptr;
pthread_key_t implicitKey;
pthread_once_t implicitOnce = PTHREAD_ONCE_INIT;

bool valid(void* p) {
    std::lock_guard<std::mutex> lock(registryMutex);
    return registry.count(static_cast<Context*>(p)) > 0;
}
}  // namespace

Context* currentContext() {
    if (attached) return attached;
    if (cliCtx) return cliCtx;
    if (__builtin_expect(implicitCtx != nullptr, 1)) return implicitCtx;
    pthread_once(&implicitOnce, [] {
        pthread_key_create(&implicitKey, [](void* p) { delete static_cast<Context*>(p); });
        // exit() runs no key destructors: end the exiting thread's context
        // here, which rolls back work that was not committed.
        std::atexit([] {
            Context* c = implicitCtx;
            implicitCtx = nullptr;
            pthread_setspecific(implicitKey, nullptr);
            delete c;
        });
    });
    implicitCtx = new Context();
    pthread_setspecific(implicitKey, implicitCtx);
    return implicitCtx;
}

Connection* currentConnection() { return currentContext()->conn.get(); }

void setCliContext(Context* ctx) { cliCtx = ctx; }
Context* cliContext() { return cliCtx; }
bool contextIsValid(void* ctx) { return valid(ctx); }

}  // namespace zur

using namespace zur;

// The context calls answer fault rules by their names, as the instance
// calls do: a rule with a negative SQLCODE (or result=) replaces the call,
// one with 0 or a positive SQLCODE overlays its SQLCA.  sqleInterruptCtx
// has none: it may run in a signal handler, where the rules' lock and
// file reads have no place.  (withEntryFault, Engine.h.)

extern "C" {

int sqleSetTypeCtx(int32_t type) {
    if (type != 0 && type != 1) return -1441;
    std::lock_guard<std::mutex> lock(registryMutex);
    contextType = type;
    return 0;
}

static int sqleBeginCtxCall(void** ctx, int32_t options, void*, sqlca* ca) {
    caReset(ca);
    if (!ctx) { caSet(ca, -1441); return ca->sqlcode; }
    if (options == ZUR_CTX_BEGIN_ALL && attached) { caSet(ca, -1443); return ca->sqlcode; }
    auto* c = new Context();
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.insert(c);
    }
    *ctx = c;
    if (options == ZUR_CTX_BEGIN_ALL) {
        c->attached = true;
        attached = c;
    }
    return 0;
}

static int sqleAttachToCtxCall(void* ctx, void*, sqlca* ca) {
    caReset(ca);
    if (!valid(ctx)) { caSet(ca, -1441); return ca->sqlcode; }
    auto* c = static_cast<Context*>(ctx);
    if (attached == c) { caSet(ca, -1443); return ca->sqlcode; }
    if (attached) { caSet(ca, -1443); return ca->sqlcode; }
    std::lock_guard<std::mutex> lock(registryMutex);
    if (c->attached) { caSet(ca, -1444); return ca->sqlcode; }
    c->attached = true;
    attached = c;
    return 0;
}

static int sqleDetachFromCtxCall(void* ctx, void*, sqlca* ca) {
    caReset(ca);
    if (!valid(ctx)) { caSet(ca, -1441); return ca->sqlcode; }
    if (attached != ctx) { caSet(ca, -1445); return ca->sqlcode; }
    std::lock_guard<std::mutex> lock(registryMutex);
    attached->attached = false;
    attached = nullptr;
    return 0;
}

static int sqleGetCurrentCtxCall(void** ctx, void*, sqlca* ca) {
    caReset(ca);
    if (!ctx) { caSet(ca, -1441); return ca->sqlcode; }
    *ctx = attached;
    if (!attached) caSet(ca, -1445);
    return ca->sqlcode;
}

static int sqleEndCtxCall(void** ctx, int32_t, void*, sqlca* ca) {
    caReset(ca);
    if (!ctx || !valid(*ctx)) { caSet(ca, -1441); return ca->sqlcode; }
    auto* c = static_cast<Context*>(*ctx);
    if (c->attached && attached != c) { caSet(ca, -1444); return ca->sqlcode; }
    if (attached == c) attached = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.erase(c);
    }
    delete c;  // rolls back and closes its connection
    *ctx = nullptr;
    return 0;
}

int sqleInterruptCtx(void* ctx, void*, sqlca* ca) {
    if (ca) caReset(ca);
    std::lock_guard<std::mutex> lock(registryMutex);
    if (!registry.count(static_cast<Context*>(ctx))) {
        if (ca) caSet(ca, -1441);
        return -1441;
    }
    auto* c = static_cast<Context*>(ctx);
    std::lock_guard<std::mutex> connLock(c->mu);
    if (c->conn && c->conn->db) sqlite3_interrupt(c->conn->db);
    return 0;
}

int sqleBeginCtx(void** ctx, int32_t options, void* reserved, sqlca* ca) {
    return withEntryFault("sqleBeginCtx", ca, [&] { return sqleBeginCtxCall(ctx, options, reserved, ca); });
}
int sqleAttachToCtx(void* ctx, void* reserved, sqlca* ca) {
    return withEntryFault("sqleAttachToCtx", ca, [&] { return sqleAttachToCtxCall(ctx, reserved, ca); });
}
int sqleDetachFromCtx(void* ctx, void* reserved, sqlca* ca) {
    return withEntryFault("sqleDetachFromCtx", ca, [&] { return sqleDetachFromCtxCall(ctx, reserved, ca); });
}
int sqleGetCurrentCtx(void** ctx, void* reserved, sqlca* ca) {
    return withEntryFault("sqleGetCurrentCtx", ca, [&] { return sqleGetCurrentCtxCall(ctx, reserved, ca); });
}
int sqleEndCtx(void** ctx, int32_t options, void* reserved, sqlca* ca) {
    return withEntryFault("sqleEndCtx", ca, [&] { return sqleEndCtxCall(ctx, options, reserved, ca); });
}

int sqlesetc_api(const sqle_conn_setting* settings, uint16_t count, sqlca* ca) {
    caReset(ca);
    Context* c = currentContext();
    for (uint16_t k = 0; k < count && settings; ++k) c->settings.push_back({settings[k].type, settings[k].value});
    return 0;
}

}  // extern "C"
