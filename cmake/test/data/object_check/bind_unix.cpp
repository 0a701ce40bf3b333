// Planted spelling: a socket bound to a name in the file system (AF_UNIX),
// which makes a socket file at that name.
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

int planted(int fd, const char* path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
}
