// ossIPC.cpp - the System V key of a key file and a project number.
//
// The key mixes the key file's whole device and inode numbers with the
// project number.  ftok keeps only the low 16 bits of the inode number, so
// two key files of one folder could get one key and two programs would meet
// on one queue.  Here the device number, the project number and the high
// half of the inode number give a 32-bit salt; the low half of the inode
// number, XORed with the salt, goes through a one-to-one 32-bit mixer.  So
// two key files of one file system whose inode numbers differ only in their
// low 32 bits (every file system of a normal size) never share a key for one
// project, and any other difference changes about half the key's bits.  Keys
// are 32 bits, so key files of different file systems may still meet by
// chance (about one pair in four billion); exclusive creation turns such a
// meeting into ECF_QUE_EXIST or ECF_MEM_EXISTS, never a shared queue.
#include "ossIPC.h"

namespace {

// The finaliser of the splitmix64 generator: every input bit changes about
// half of the output bits.
uint64_t mix64(uint64_t v)
{
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    v ^= v >> 31;
    return v;
}

// A one-to-one 32-bit mixer (each step can be undone: xor-shifts and
// multiplications by odd numbers).
uint32_t mix32(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x85EBCA6Bu;
    v ^= v >> 13;
    v *= 0xC2B2AE35u;
    v ^= v >> 16;
    return v;
}

}  // namespace

uint32_t ossIPCKeyOf(uint64_t device, uint64_t inode, uint32_t projectID)
{
    uint64_t salt = mix64(0x9E3779B97F4A7C15ull ^ projectID);
    salt = mix64(salt ^ device);
    salt = mix64(salt + (inode >> 32));
    uint32_t key = mix32(static_cast<uint32_t>(inode) ^ static_cast<uint32_t>(salt ^ (salt >> 32)));
    // 0 is IPC_PRIVATE, which always makes a new unnamed queue.
    if (key == 0) {
        key = 0x5A5A5A5Au;
    }
    return key;
}
