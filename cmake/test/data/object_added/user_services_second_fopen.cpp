// The services' user source with one more fopen(p, "w"): the object check
// must count it as a second use in common/zide/Linux/src/ossUserLinux.cpp
// beside its reviewed fopen of the controlling terminal.
#include "../../../../common/zide/Linux/src/ossUserLinux.cpp"

FILE* zurPlantedSecondFopen(const char* p) { return fopen(p, "w"); }
