// IPv4 addresses as the system's socket headers define them (in_addr,
// sockaddr_in, inet_pton, inet_ntop, htonl...), from <arpa/inet.h> on Linux and
// Winsock 2 on Windows, for code that handles addresses without sockets.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif
