// The administration tool's source with one more fopen(p, "w"): the object
// check must count it as a second use in platform/libzur/tools/zuradm.cpp
// beside its reviewed read-only fopen of the script file.
#include "../../../../platform/libzur/tools/zuradm.cpp"

FILE* zurPlantedSecondFopen(const char* p) { return std::fopen(p, "w"); }
