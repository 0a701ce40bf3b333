// Planted spelling: a message sent to a socket file named in its header
// (AF_UNIX).
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

long planted(int fd, const char* path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    return sendmsg(fd, &message, 0);
}
