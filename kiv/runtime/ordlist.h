// ordlist.h - OrdList, the intrusive doubly linked list with its own
// (optionally recursive) mutex, and OrdListEntry, the header every element
// begins with.
//
// The list never allocates or copies elements; it only links them.  Entries
// are linked from the head along olePrev to the tail and from the tail along
// oleNext to the head, so putTail + getHead is first-in first-out.  In a
// recursive list the lock is owned by thread object (findThread()): the
// holder may call further list operations without blocking, and a thread
// without a thread object cannot nest.
#ifndef KIV_RUNTIME_ORDLIST_H
#define KIV_RUNTIME_ORDLIST_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

class OrdList;
class kivThread;

struct OrdListEntry {
    OrdListEntry();
    char eyeCatcher[16];     // "KivOLE:", overwritten by derived records
    uint64_t size;           // 64, the header's size
    OrdList* oleAnchor;      // the holding list, null while unlinked
    OrdListEntry* olePrev;   // neighbour on the tail side
    OrdListEntry* oleNext;   // neighbour on the head side
    int32_t hidden;          // non-zero: the browse operations step over it
    uint64_t reserved;
};
static_assert(sizeof(OrdListEntry) == 64, "OrdListEntry is a 64-byte header");
static_assert(offsetof(OrdListEntry, oleAnchor) == 24 && offsetof(OrdListEntry, hidden) == 48,
              "OrdListEntry layout");

class OrdList {
public:
    // Default list: no locking, no mutex.
    OrdList();
    // Named list: locking and recursive on, its own mutex (a name of 16 or
    // more characters is cut to 15).  *rc (when given) is 0, or 1001 when the
    // mutex could not be initialised.
    explicit OrdList(const char* name, int* rc = nullptr);
    // Unlinks every entry (does not free them), retires the mutex; the name
    // then begins with "DEL".
    ~OrdList();
    // Names a default list and initialises its mutex, leaving locking off
    // (a per-thread list); 0 or 1001.
    int nameWithMutex(const char* name);
    OrdList(const OrdList&) = delete;
    OrdList& operator=(const OrdList&) = delete;

    // Link at the tail / head.  0; 1001 when the lock failed (list unchanged)
    // or the unlock failed; 1005 when a recursive list is unlocked by a
    // thread that does not hold it.
    int putTail(OrdListEntry* entry);
    int putHead(OrdListEntry* entry);
    // Unlink and return the head / tail entry (hidden ones too); null when
    // empty or the lock failed.
    OrdListEntry* getHead();
    OrdListEntry* getTail();
    // First entry from the head / tail that is not hidden, or null.
    OrdListEntry* browseHead();
    OrdListEntry* browseTail();
    // Unlinks and frees every entry (only the storage is released).
    void delList();
    // The lock protocol on its own (0, 1001 or 1005 as above).
    int lock() { return lockAs("OrdList::lock"); }
    int unlock() { return unlockAs("OrdList::unlock"); }
    // Dump to standard output.
    void print();

    const char* name() const { return qName; }
    int32_t count() const { return count_; }
    OrdListEntry* head() const { return olHead; }
    OrdListEntry* tail() const { return olTail; }
    int32_t depth() const { return depth_; }
    int32_t lastError() const { return lastError_; }
    kivThread* owner() const { return owner_; }

    // Cursor for the list's user; the list operations never touch it.
    OrdListEntry* current = nullptr;

    // Lock / unlock reporting failures under the given function name.
    int lockAs(const char* function);
    int unlockAs(const char* function);

private:
    friend int ordListDeChain(OrdListEntry*);
    friend OrdListEntry* browseNext(OrdListEntry*);
    friend OrdListEntry* browsePrev(OrdListEntry*);

    char qName[16];
    int32_t count_ = 0;
    OrdListEntry* olTail = nullptr;
    OrdListEntry* olHead = nullptr;
    int32_t locking_ = 0;
    int32_t depth_ = 0;
    void* mutexMarker_ = nullptr;
    pthread_mutex_t mutex_;
    kivThread* owner_ = nullptr;
    int32_t lastError_ = 0;
    int32_t recursive_ = 1;
};

// Next entry that is not hidden toward the head (browseNext) or the tail
// (browsePrev); null when e is null, unlinked, or at the end.
OrdListEntry* browseNext(OrdListEntry* e);
OrdListEntry* browsePrev(OrdListEntry* e);
// Unlinks e from whatever list holds it (the entry is not freed).  0 (also
// for a null or unlinked entry) or the lock / unlock codes above.
int ordListDeChain(OrdListEntry* e);
// Dump of one entry to standard output.
void ordListEntryPrint(OrdListEntry* e);

#endif
