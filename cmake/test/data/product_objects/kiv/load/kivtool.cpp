// A product program's main source; its helper sits under a test folder.
#include <cstdio>
int helper(const char* name);
int main(int argc, char** argv) { return argc > 1 ? helper(argv[1]) : 0; }
