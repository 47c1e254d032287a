#include "platform/net_socket.h"

#include <errno.h>
#include <sys/socket.h>

int socket_pending_error(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}
