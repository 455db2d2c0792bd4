// udp_qn.dll: address parsing and UDP datagrams for the statistics library (plain C calls: only rederi.dll uses it).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#ifdef UDP_QN_BUILD
#define UDP_QN_API extern "C" __declspec(dllexport)
#else
#define UDP_QN_API extern "C" __declspec(dllimport)
#endif

// Winsock for the owner's lifetime (counted by the system; never started from DllMain).
class WinsockUse {
public:
    WinsockUse() {
        WSADATA data;
        ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    ~WinsockUse() {
        if (ok_) WSACleanup();
    }
    explicit operator bool() const { return ok_; }

private:
    bool ok_ = false;
};

// Resolves "host" or "host:port" (a port in the text wins over the given one) to an IPv4 address; 1 on success.
UDP_QN_API int udp_qn_resolve(const char* host, int port, sockaddr_in* address);
// Sends one datagram to the address; the number of bytes sent, or -1.
UDP_QN_API int udp_qn_send(const char* host, int port, const void* data, int length);
