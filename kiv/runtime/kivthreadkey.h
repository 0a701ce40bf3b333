// kivthreadkey.h - the calling thread's thread object.
//
// Every runtime thread that runs a prologue binds its kivThread to the
// process's thread-specific key; findThread() reads it back.  A thread that
// was never bound (every thread until a prologue binds one) has none: its
// name reads as empty and the ordered lists cannot nest its locks.
#ifndef KIV_RUNTIME_KIVTHREADKEY_H
#define KIV_RUNTIME_KIVTHREADKEY_H

#include <pthread.h>

class kivThread;

// The calling thread's object, or null for a thread without one.
kivThread* findThread();

// Binds (or with null unbinds) the calling thread's object.  Returns 0 or
// the error number of pthread_setspecific / of the key's creation.
int kivBindThread(kivThread* thread);

// The key itself, created once on first use.  Returns 0 and fills *key, or
// the error number of pthread_key_create.
int kivThreadKeyGet(pthread_key_t* key);

// The thread object's name, "" for a null object.  Defined beside kivThread.
const char* kivThreadName(const kivThread* thread);

#endif
