// Sockets as the network devices use them, over POSIX sockets.
#pragma once

// The error pending on a socket (SO_ERROR), cleared by the asking; 0 for none.
int socket_pending_error(int socket);
