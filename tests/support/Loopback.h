#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

// The address of a port on 127.0.0.1 (port 0: any free one).
inline sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
