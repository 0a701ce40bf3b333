// ordlist.cpp - the intrusive ordered list and its lock protocol.
#include "ordlist.h"
#include "kivheldlocks.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kivmsg.h"
#include "kivthreadkey.h"

// Keeps records in a doubly linked list through a header in each record, with an optional mutex
// around changes. oleNext leads from the tail towards the head and olePrev the other way: after
// putTail(A) and putTail(B) the tail is B, B's oleNext is A, and getHead gives A first. oleAnchor
// names the list an entry is in and is null outside one, which lets browseNext, browsePrev and
// ordListDeChain work from the entry alone. Methods that change or walk the chain pair lockAs with
// unlockAs.
OrdListEntry::OrdListEntry()
    : eyeCatcher{}, size(sizeof(OrdListEntry)), oleAnchor(nullptr), olePrev(nullptr),
      oleNext(nullptr), hidden(0), reserved(0) {
    std::strcpy(eyeCatcher, "KivOLE:");
}

OrdList::OrdList() : qName{} { std::strcpy(qName, "KivList"); }

// A null name keeps the default "KivList"; a longer one is cut to fit. If the mutex cannot be
// created, locking_ is switched off: rc gets 1001 and the list still works, but without a lock.
OrdList::OrdList(const char* name, int* rc) : OrdList() {
    if (name) {
        std::strncpy(qName, name, sizeof qName - 1);
        qName[sizeof qName - 1] = 0;
    }
    locking_ = 1;
    recursive_ = 1;
    int r = pthread_mutex_init(&mutex_, nullptr);
    if (r == 0) mutexMarker_ = this;
    else locking_ = 0;
    if (rc) *rc = r == 0 ? 0 : 1001;
}

// Creates the mutex at most once, since mutexMarker_ records that it exists; a later call only
// renames the list. locking_ is not touched, so this alone does not make lockAs take the mutex.
int OrdList::nameWithMutex(const char* name) {
    std::strncpy(qName, name, sizeof qName - 1);
    qName[sizeof qName - 1] = 0;
    if (mutexMarker_ != nullptr) return 0;
    if (pthread_mutex_init(&mutex_, nullptr) != 0) return 1001;
    mutexMarker_ = this;
    return 0;
}

// Unlinks the entries but does not free them; they stay with their owners. The mutex is destroyed
// last because each ordListDeChain still locks it.
OrdList::~OrdList() {
    while (olTail != nullptr) {
        // ordListDeChain moves olTail on success, so an unchanged tail means no progress, and
        // without the break the loop would never end.
        OrdListEntry* before = olTail;
        ordListDeChain(olTail);
        if (olTail == before) break;  // the lock failed: leave the rest linked
    }
    current = nullptr;
    std::memcpy(qName, "DEL", 3);
    if (mutexMarker_ != nullptr) {
        int r = pthread_mutex_destroy(&mutex_);
        if (r != 0)
            std::printf("\nThe program is unable to destroy a mutex. The return code is \"%d\",  "
                        "the reason is \"%s\".\n",
                        r, std::strerror(r));
    }
    mutexMarker_ = nullptr;
    depth_ = 0;
    owner_ = nullptr;
    lastError_ = 0;
    recursive_ = 0;
}

namespace {

// "name:0x%08x" of a thread object, or "UNKNOWN".
void threadText(char* out, size_t size, kivThread* t) {
    if (t == nullptr) {
        std::snprintf(out, size, "UNKNOWN");
        return;
    }
    // Only the low 32 bits of the address are shown: 0x7f0012345678 prints as 0x12345678.
    std::snprintf(out, size, "%s:0x%08x", kivThreadName(t),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(t) & 0xFFFFFFFFu));
}

}  // namespace

// Returns 0 with the lock held, or at once when locking is off, and 1001 after message 623.
// function is only the name shown in that message.
int OrdList::lockAs(const char* function) {
    if (!locking_) return 0;
    kivThread* self = findThread();
    lastError_ = 0;
    // A thread that already owns the list just counts up, which is what lets the destructor or a
    // caller nest calls. A thread without a kivThread object cannot be recognised as owner and
    // goes to the mutex every time, so it must not nest.
    if (recursive_ && self != nullptr && self == owner_) {
        ++depth_;
        return 0;
    }
    int r = pthread_mutex_lock(&mutex_);
    if (r != 0) {
        lastError_ = r;
        char me[64], own[64], err[16], dep[16];
        threadText(me, sizeof me, self);
        threadText(own, sizeof own, owner_);
        std::snprintf(err, sizeof err, "%d", r);
        std::snprintf(dep, sizeof dep, "%d", depth_);
        ML_MsgToLog(623, function, 1, nullptr, nullptr, 6, me, qName, err, std::strerror(r), own,
                    dep);
        return 1001;
    }
    // Reported for the outermost lock only, matching the single kivRuntimeLockReleased in
    // unlockAs.
    kivRuntimeLockTaken();
    ++depth_;
    if (recursive_) owner_ = self;
    return 0;
}

int OrdList::unlockAs(const char* function) {
    if (!locking_) return 0;
    kivThread* self = findThread();
    lastError_ = 0;
    if (recursive_) {
        // A thread that is not the owner gets 1005, and the owner and depth stay as they were.
        if (self != owner_) {
            char me[64], own[64], dep[16];
            threadText(me, sizeof me, self);
            threadText(own, sizeof own, owner_);
            std::snprintf(dep, sizeof dep, "%d", depth_);
            ML_MsgToLog(624, function, 1, nullptr, nullptr, 6, me, qName, "0",
                        "Thread does not hold lock", own, dep);
            return 1005;
        }
        // After two locks depth_ is 2: the first unlock leaves 1 and keeps the mutex, the second
        // reaches 0 and releases it.
        if (--depth_ > 0) return 0;
        // Cleared while the mutex is still held; afterwards it could wipe out the next thread's
        // ownership.
        owner_ = nullptr;
    }
    kivRuntimeLockReleased();
    int r = pthread_mutex_unlock(&mutex_);
    if (r != 0) {
        lastError_ = r;
        char me[64], own[64], err[16], dep[16];
        threadText(me, sizeof me, self);
        threadText(own, sizeof own, owner_);
        std::snprintf(err, sizeof err, "%d", r);
        std::snprintf(dep, sizeof dep, "%d", depth_);
        ML_MsgToLog(624, function, 1, nullptr, nullptr, 6, me, qName, err, std::strerror(r), own,
                    dep);
        return 1001;
    }
    return 0;
}

// e must not be in a list already: its links are overwritten without a check. On 1001 the entry
// was not added.
int OrdList::putTail(OrdListEntry* e) {
    e->olePrev = nullptr;
    if (lockAs("OrdList::putTail") != 0) return 1001;
    e->oleNext = olTail;
    ++count_;
    if (olTail) olTail->olePrev = e;
    olTail = e;
    if (olHead == nullptr) olHead = e;
    e->oleAnchor = this;
    return unlockAs("OrdList::putTail");
}

int OrdList::putHead(OrdListEntry* e) {
    e->oleNext = nullptr;
    if (lockAs("OrdList::puthead") != 0) return 1001;
    e->olePrev = olHead;
    ++count_;
    if (olHead) olHead->oleNext = e;
    olHead = e;
    if (olTail == nullptr) olTail = e;
    e->oleAnchor = this;
    return unlockAs("OrdList::puthead");
}

// Removes the entry and hands it to the caller. Null means an empty list or a failed lock.
OrdListEntry* OrdList::getHead() {
    if (olHead == nullptr) return nullptr;
    if (lockAs("OrdList::getHead") != 0) return nullptr;
    OrdListEntry* e = olHead;
    // Tested again under the lock, because another thread may have taken the last entry since the
    // first look.
    if (e != nullptr) {
        olHead = e->olePrev;
        if (olHead) olHead->oleNext = nullptr;
        else olTail = nullptr;
        --count_;
        e->oleAnchor = nullptr;
        e->olePrev = e->oleNext = nullptr;
    }
    unlockAs("OrdList::getHead");
    return e;
}

OrdListEntry* OrdList::getTail() {
    if (olTail == nullptr) return nullptr;
    if (lockAs("OrdList::getTail") != 0) return nullptr;
    OrdListEntry* e = olTail;
    if (e != nullptr) {
        olTail = e->oleNext;
        if (olTail) olTail->olePrev = nullptr;
        else olHead = nullptr;
        --count_;
        e->oleAnchor = nullptr;
        e->olePrev = e->oleNext = nullptr;
    }
    unlockAs("OrdList::getTail");
    return e;
}

// Skips hidden entries and leaves the result in the list. The lock is given back before returning,
// so the caller must see to it that nobody removes the entry while it is in use.
OrdListEntry* OrdList::browseHead() {
    if (olHead == nullptr) return nullptr;
    if (lockAs("OrdList::browseHead") != 0) return nullptr;
    OrdListEntry* e = olHead;
    while (e && e->hidden) e = e->olePrev;
    unlockAs("OrdList::browseHead");
    return e;
}

OrdListEntry* OrdList::browseTail() {
    if (olTail == nullptr) return nullptr;
    if (lockAs("OrdList::browseTail") != 0) return nullptr;
    OrdListEntry* e = olTail;
    while (e && e->hidden) e = e->oleNext;
    unlockAs("OrdList::browseTail");
    return e;
}

// Steps towards the head, so a full pass starts with browseTail; browsePrev is the counterpart for
// browseHead. Null stands for the end, an entry in no list, or a failed lock.
OrdListEntry* browseNext(OrdListEntry* e) {
    if (e == nullptr || e->oleAnchor == nullptr) return nullptr;
    OrdList* l = e->oleAnchor;
    if (l->lockAs("browseNext") != 0) return nullptr;
    OrdListEntry* n = e->oleNext;
    while (n && n->hidden) n = n->oleNext;
    l->unlockAs("browseNext");
    return n;
}

OrdListEntry* browsePrev(OrdListEntry* e) {
    if (e == nullptr || e->oleAnchor == nullptr) return nullptr;
    OrdList* l = e->oleAnchor;
    if (l->lockAs("browsePrev") != 0) return nullptr;
    OrdListEntry* n = e->olePrev;
    while (n && n->hidden) n = n->olePrev;
    l->unlockAs("browsePrev");
    return n;
}

int ordListDeChain(OrdListEntry* e) {
    if (e == nullptr || e->oleAnchor == nullptr) return 0;
    OrdList* l = e->oleAnchor;
    if (l->lockAs("ordListDeChain") != 0) return 1001;
    auto inconsistent = [&]() {
        ML_MsgToLog(8000, "ordListDeChain", 0, nullptr, nullptr, 2, e->eyeCatcher, l->qName);
    };
    // An entry that is not the head must have a neighbour in oleNext; if it has none, message 8000
    // is logged and the unlinking goes on. The tail test below mirrors this.
    if (l->olHead != e) {
        if (e->oleNext) e->oleNext->olePrev = e->olePrev;
        else inconsistent();
    } else {
        l->olHead = e->olePrev;
    }
    if (l->olTail != e) {
        if (e->olePrev) e->olePrev->oleNext = e->oleNext;
        else inconsistent();
    } else {
        l->olTail = e->oleNext;
    }
    --l->count_;
    e->oleAnchor = nullptr;
    e->olePrev = e->oleNext = nullptr;
    return l->unlockAs("ordListDeChain");
}

void OrdList::delList() {
    if (olTail == nullptr) return;
    if (lockAs("OrdList::delList") != 0) return;
    while (olTail != nullptr) {
        // The link is read before the storage goes. Each entry must come from operator new with
        // its header at the very start, since this address is what gets freed.
        OrdListEntry* e = olTail;
        olTail = e->oleNext;
        --count_;
        // Only the storage goes: no clean-up of the record behind the header.
        ::operator delete(static_cast<void*>(e));
    }
    olHead = nullptr;
    unlockAs("OrdList::delList");
}

// Shows the list's own fields, addresses as 16 hexadecimal digits, without taking the lock or
// visiting the entries.
void OrdList::print() {
    const int w = 16;
    std::printf("OrdList:print entered for list %s\n", qName);
    std::printf(" list Addr=%.*lX\n", w, reinterpret_cast<unsigned long>(this));
    std::printf(" qName=%s\n", qName);
    std::printf(" olTail=%.*lX\n", w, reinterpret_cast<unsigned long>(olTail));
    std::printf(" olHead=%.*lX\n", w, reinterpret_cast<unsigned long>(olHead));
    std::printf("OrdList:print exit for list %s\n", qName);
    std::fflush(stdout);
}

void ordListEntryPrint(OrdListEntry* e) {
    const int w = 16;
    std::printf("OrdList:print entered for list entry \n");
    std::printf(" list Entry Addr=%.*lX\n", w, reinterpret_cast<unsigned long>(e));
    std::printf(" olePrev=%.*lX\n", w, reinterpret_cast<unsigned long>(e->olePrev));
    std::printf(" oleNext=%.*lX\n", w, reinterpret_cast<unsigned long>(e->oleNext));
    std::printf(" oleAnchor=%.*lX\n", w, reinterpret_cast<unsigned long>(e->oleAnchor));
    // An entry outside a list has no anchor to take a name from.
    if (e->oleAnchor) std::printf(" oleName=%s\n", e->oleAnchor->name());
}
