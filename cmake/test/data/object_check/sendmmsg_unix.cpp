// Planted spelling: messages sent to a socket file named in their headers
// (AF_UNIX), several at once.
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

int planted(int fd, const char* path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    struct mmsghdr message;
    memset(&message, 0, sizeof message);
    message.msg_hdr.msg_name = &address;
    message.msg_hdr.msg_namelen = sizeof address;
    return sendmmsg(fd, &message, 1, 0);
}
