// ossAtomic.h - atomic primitives on 8-, 16-, 32- and 64-bit words.
//
// Every primitive here is one locked instruction of the processor (exchange,
// exchange-and-add, compare-and-exchange) and therefore a full barrier; the
// release operations are plain stores, which have release ordering on this
// processor.  They work on memory shared between processes as well as on
// private memory, and need no initialisation beyond the word itself.
//
// The names keep the "IA32" of the original processor family; the 64-bit build
// uses the same operations with the same results.  The 64-bit load and
// compare-and-swap exist for 32-bit code, where a plain 64-bit load is not one
// access.
#ifndef ZIDE_LINUX_OSSATOMIC_H
#define ZIDE_LINUX_OSSATOMIC_H

#include <stdint.h>

// --- fetch and add: returns the value before the addition -----------------
inline uint32_t ossLinuxIA32FetchAndAdd32Internal(volatile uint32_t* address, uint32_t addend)
{
    return __atomic_fetch_add(address, addend, __ATOMIC_SEQ_CST);
}
inline uint16_t ossLinuxIA32FetchAndAdd16Internal(volatile uint16_t* address, uint16_t addend)
{
    return __atomic_fetch_add(address, addend, __ATOMIC_SEQ_CST);
}
inline uint8_t ossLinuxIA32FetchAndAdd8Internal(volatile uint8_t* address, uint8_t addend)
{
    return __atomic_fetch_add(address, addend, __ATOMIC_SEQ_CST);
}

// --- exchange: stores value, returns the value before ----------------------
inline uint32_t ossLinuxIA32AtomicExchange32Internal(volatile uint32_t* address, uint32_t value)
{
    return __atomic_exchange_n(address, value, __ATOMIC_SEQ_CST);
}
inline uint16_t ossLinuxIA32AtomicExchange16Internal(volatile uint16_t* address, uint16_t value)
{
    return __atomic_exchange_n(address, value, __ATOMIC_SEQ_CST);
}
inline uint8_t ossLinuxIA32AtomicExchange8Internal(volatile uint8_t* address, uint8_t value)
{
    return __atomic_exchange_n(address, value, __ATOMIC_SEQ_CST);
}

// --- try-lock: exchanges 1 in; returns the value before (0 = acquired) -----
inline uint32_t ossLinuxIA32AtomicTryLock32Internal(volatile uint32_t* address)
{
    return __atomic_exchange_n(address, 1u, __ATOMIC_SEQ_CST);
}
inline uint16_t ossLinuxIA32AtomicTryLock16Internal(volatile uint16_t* address)
{
    return __atomic_exchange_n(address, static_cast<uint16_t>(1), __ATOMIC_SEQ_CST);
}
inline uint8_t ossLinuxIA32AtomicTryLock8Internal(volatile uint8_t* address)
{
    return __atomic_exchange_n(address, static_cast<uint8_t>(1), __ATOMIC_SEQ_CST);
}

// --- release: an ordinary store of 0 with release ordering -----------------
inline void ossLinuxIA32AtomicReleaseLock32Internal(volatile uint32_t* address)
{
    __atomic_store_n(address, 0u, __ATOMIC_RELEASE);
}
inline void ossLinuxIA32AtomicReleaseLock16Internal(volatile uint16_t* address)
{
    __atomic_store_n(address, static_cast<uint16_t>(0), __ATOMIC_RELEASE);
}
inline void ossLinuxIA32AtomicReleaseLock8Internal(volatile uint8_t* address)
{
    __atomic_store_n(address, static_cast<uint8_t>(0), __ATOMIC_RELEASE);
}

// --- compare and swap: returns the value found; newValue was stored if and
// only if the value found equals expected ------------------------------------
inline uint32_t ossLinuxIA32CompareSwapAndReturn32Internal(volatile uint32_t* address,
                                                           uint32_t expected, uint32_t newValue)
{
    __atomic_compare_exchange_n(address, &expected, newValue, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;  // unchanged on success, the value found on failure
}
inline uint16_t ossLinuxIA32CompareSwapAndReturn16Internal(volatile uint16_t* address,
                                                           uint16_t expected, uint16_t newValue)
{
    __atomic_compare_exchange_n(address, &expected, newValue, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}
inline uint8_t ossLinuxIA32CompareSwapAndReturn8Internal(volatile uint8_t* address,
                                                         uint8_t expected, uint8_t newValue)
{
    __atomic_compare_exchange_n(address, &expected, newValue, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

// --- 64-bit operations that stay single accesses on a 32-bit processor -----

// Reads the 64-bit word at address as one atomic access.  This is a
// compare-and-swap whose comparand and replacement are the same value (0): if
// memory holds 0, 0 is written back; either way the value found is returned.
// The address must therefore be writable.
inline uint64_t ossLinuxIA32Load64on32Internal(volatile uint64_t* address)
{
    uint64_t found = 0;
    __atomic_compare_exchange_n(address, &found, found, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return found;
}

// One atomic 64-bit compare-and-swap.  The value found is always written back
// into *expected (unchanged on success).  Returns 1 when newValue was stored,
// else 0.
inline int ossLinuxIA32CompareAndSwap64Internal(volatile uint64_t* address, uint64_t* expected,
                                                uint64_t newValue)
{
    return __atomic_compare_exchange_n(address, expected, newValue, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? 1 : 0;
}

#endif
