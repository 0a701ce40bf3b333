// Planted use: a function placed in a section named like one that holds no
// code (.gnu.text), removing a file: its machine code runs like any other.
#include <unistd.h>

__attribute__((section(".gnu.text"))) int planted(const char* path) { return unlink(path); }
