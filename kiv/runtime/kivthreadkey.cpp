// kivthreadkey.cpp - the thread-specific key that finds a thread's object.
#include "kivthreadkey.h"

namespace {

// Process-wide; created once under pthread_once.
pthread_once_t keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t threadKey;
int keyError = 0;

void makeKey() { keyError = pthread_key_create(&threadKey, nullptr); }

}  // namespace

int kivThreadKeyGet(pthread_key_t* key) {
    pthread_once(&keyOnce, makeKey);
    if (keyError == 0 && key) *key = threadKey;
    return keyError;
}

kivThread* findThread() {
    pthread_key_t key;
    if (kivThreadKeyGet(&key) != 0) return nullptr;
    return static_cast<kivThread*>(pthread_getspecific(key));
}

int kivBindThread(kivThread* thread) {
    pthread_key_t key;
    if (int rc = kivThreadKeyGet(&key)) return rc;
    return pthread_setspecific(key, thread);
}

