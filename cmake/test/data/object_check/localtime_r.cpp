// Planted use: a time converted by the time zone file that TZ names, read at
// the first conversion.
#include <ctime>

int planted(time_t when) {
    struct tm local;
    return localtime_r(&when, &local) ? local.tm_hour : -1;
}
