// Planted spelling: a datagram sent to a socket file by its name (AF_UNIX).
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

long planted(int fd, const char* path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return sendto(fd, "x", 1, 0, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
}
