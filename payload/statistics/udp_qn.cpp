// udp_qn.dll: host resolution and one-shot UDP datagrams (sendto never waits for the receiver).
#define UDP_QN_BUILD
#include "udp_qn.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Winsock must already be started by the caller, since getaddrinfo fails without it.
UDP_QN_API int udp_qn_resolve(const char* host, int port, sockaddr_in* address) {
    if (!host || !*host || !address) return 0;
    std::string name = host;
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        port = std::atoi(name.c_str() + colon + 1);
        name.resize(colon);
    }
    // Checked after the split so it covers both port sources: "name:" makes atoi return 0 and
    // ":80" leaves an empty name, and both are refused.
    if (port <= 0 || port > 65535 || name.empty()) return 0;
    addrinfo hints{};
    // IPv4 only, which is what makes the fixed-size sockaddr_in copy below fit.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    std::memcpy(address, found->ai_addr, sizeof(sockaddr_in));
    freeaddrinfo(found);
    // Set after the copy, which would otherwise overwrite it.
    address->sin_port = htons(static_cast<u_short>(port));
    return 1;
}

UDP_QN_API int udp_qn_send(const char* host, int port, const void* data, int length) {
    if (!data || length < 0) return -1;
    const WinsockUse winsock;
    sockaddr_in address{};
    if (!winsock || !udp_qn_resolve(host, port, &address)) return -1;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return -1;
    const int sent =
        sendto(s, static_cast<const char*>(data), length, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    closesocket(s);
    // An empty datagram returns 0, which is still success.
    return sent == SOCKET_ERROR ? -1 : sent;
}
