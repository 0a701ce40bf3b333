// ossOneTime.cpp - the one-time initialisation of the operating-system services.
//
// A static object, zideGlobalConstructor, runs the initialisation before main
// (and so before any allocation of the services) and writes the allocator's
// unfreed-block list at exit.  ossOneTimeOnly does the same initialisation on
// demand; only the first call in a process works.  The initialisation is not
// locked: it runs while the process still has one thread.
#include "ossMemory.h"

#include "ossAssert.h"
#include "ossLatch.h"
#include "ossTime.h"
#include "ossUser.h"

// Initially 1: constant-initialised, so it is set before any static
// initialiser of the process runs.
uint8_t m_firstTime = 1;

void ossOneTimeOnly()
{
    if (!m_firstTime) {
        return;
    }
    m_firstTime = 0;
    ossInitStartingUid();
    OSSLatch::ossOneTimeInit();
    OSSTick::oneTimeInitialization();
    ossDebugOneTimeOnly();
    ossMemOneTimeOnly();
}

void ossTerminate()
{
    if (ossMemIsMemFFDCAndZIDeMemDebugPathSet()) {
        _ossMemAllocList(__FILE__, __LINE__, 1);
    }
}

ZIDeGlobalConstructor::ZIDeGlobalConstructor()
{
    ossOneTimeOnly();
}

ZIDeGlobalConstructor::~ZIDeGlobalConstructor()
{
    ossTerminate();
}

ZIDeGlobalConstructor zideGlobalConstructor;
