// Planted spelling: a stream socket connected to a socket file by its name
// (AF_UNIX), which follows a link and reaches any user's socket.
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

int planted(int fd, const char* path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
}
