// Planted use: the time zone file that TZ names read again.
#include <ctime>

void planted() { tzset(); }
