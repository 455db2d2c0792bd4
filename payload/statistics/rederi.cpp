// rederi.dll: the statistics library of the payload. Identity set by the callers, install events as UDP
// datagrams, reports as HTTP POSTs sent by a sender thread that ends when its queue is empty (wire format: README).
#include "udp_qn.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#define STAT_API extern "C" __declspec(dllexport)

namespace {

constexpr size_t kQueueLimit = 256;
constexpr DWORD kReportTimeoutMs = 5000;  // one queued report
constexpr DWORD kPostTimeoutMs = 3000;    // a post the caller waits for
constexpr DWORD kAbortGraceMs = 500;      // part of the close budget left for an aborted sender to end
constexpr LONG kWaitSliceMs = 50;         // how often a waiting request looks at the abort flag
constexpr char kReportPath[] = "/stat/v1/report";

struct Address {
    std::string host;  // "name" or "name:port"
    int port = 0;
    bool empty() const { return host.empty(); }
    std::string text() const { return host.find(':') != std::string::npos ? host : host + ":" + std::to_string(port); }
};

struct Report {
    Address target;
    std::string path;
    std::string body;
};

// Everything the entry points share; one lock, taken briefly and never across network waits.
struct State {
    std::mutex lock;
    int level = 2;  // 0 turns reporting off
    int appid = 0;
    int unionid = 0;
    std::string version;
    Address dispatch, install, online, action, loginout, proxy;
    std::deque<Report> queue;
    HANDLE sender = nullptr;         // the running sender thread, null when none
    bool closed = false;             // after stat_close nothing more is queued
    std::atomic<bool> abort{false};  // the close budget ran out: the sender stops at once
    unsigned sequence = 0;
};
State g;

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// {"event":..., <fields>, identity, "seq":n}; under the lock.
std::string EventJson(const char* event, const std::string& fields) {
    std::string json = "{\"event\":" + Quote(event);
    if (!fields.empty()) json += "," + fields;
    json += ",\"appid\":" + std::to_string(g.appid) + ",\"unionid\":" + std::to_string(g.unionid) +
            ",\"version\":" + Quote(g.version) + ",\"level\":" + std::to_string(g.level) +
            ",\"seq\":" + std::to_string(++g.sequence) + "}";
    return json;
}

std::string IdList(const int32_t* ids, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(ids[i]);
    return list + "]";
}

// Waits until the socket can be written (or read); false on time-out, error or abort.
bool WaitSocket(SOCKET s, bool forWrite, DWORD deadline) {
    for (;;) {
        const LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left <= 0 || g.abort) return false;
        const LONG slice = left < kWaitSliceMs ? left : kWaitSliceMs;
        timeval wait{0, slice * 1000};
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        const int n = select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait);
        if (n < 0 || FD_ISSET(s, &failed)) return false;
        if (n > 0) return true;
    }
}

// The non-blocking socket of one request.
class RequestSocket {
public:
    RequestSocket() : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        u_long nonBlocking = 1;
        if (s_ != INVALID_SOCKET) ioctlsocket(s_, FIONBIO, &nonBlocking);
    }
    RequestSocket(const RequestSocket&) = delete;
    RequestSocket& operator=(const RequestSocket&) = delete;
    ~RequestSocket() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    SOCKET get() const { return s_; }

private:
    SOCKET s_;
};

// POSTs a JSON body over HTTP/1.1; the status code, or -1 when there is no answer in time or on abort.
int HttpPost(const Address& target, const std::string& path, const std::string& body, const Address& proxy,
             DWORD timeoutMs) {
    const WinsockUse winsock;
    sockaddr_in address{};
    const Address& hop = proxy.empty() ? target : proxy;
    if (!winsock || !udp_qn_resolve(hop.host.c_str(), hop.port, &address)) return -1;
    const DWORD deadline = GetTickCount() + timeoutMs;
    const RequestSocket s;
    if (s.get() == INVALID_SOCKET) return -1;
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        return -1;
    if (!WaitSocket(s.get(), true, deadline)) return -1;

    const std::string authority = target.text();
    const std::string requestTarget = proxy.empty() ? path : "http://" + authority + path;
    const std::string request = "POST " + requestTarget + " HTTP/1.1\r\nHost: " + authority +
                                "\r\nUser-Agent: rederi/1.0\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
        if (!WaitSocket(s.get(), true, deadline)) return -1;
        const int n = send(s.get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return -1;
        }
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    while (answer.find("\r\n") == std::string::npos && answer.size() < 1024) {
        if (!WaitSocket(s.get(), false, deadline)) return -1;
        char chunk[512];
        const int n = recv(s.get(), chunk, sizeof chunk, 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
        if (n <= 0) break;
        answer.append(chunk, static_cast<size_t>(n));
    }
    int status = -1;
    if (std::sscanf(answer.c_str(), "HTTP/%*d.%*d %d", &status) != 1) return -1;
    return status;
}

// "http://host[:port]/path" (no TLS in this library); false for anything else.
bool ParseHttpUrl(const char* url, Address& target, std::string& path) {
    if (!url || std::strncmp(url, "http://", 7) != 0) return false;
    const std::string rest = url + 7;
    const size_t slash = rest.find('/');
    target.host = rest.substr(0, slash);
    target.port = 80;
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    return !target.host.empty();
}

DWORD WINAPI SenderMain(void* self) {
    for (;;) {
        Report report;
        Address proxy;
        {
            std::lock_guard<std::mutex> guard(g.lock);
            if (g.abort || g.queue.empty()) {
                CloseHandle(g.sender);
                g.sender = nullptr;
                break;
            }
            report = std::move(g.queue.front());
            g.queue.pop_front();
            proxy = g.proxy;
        }
        HttpPost(report.target, report.path, report.body, proxy, kReportTimeoutMs);
    }
    // The sender holds its own reference on this library: a caller may unload it while a report is on its way.
    FreeLibraryAndExitThread(static_cast<HMODULE>(self), 0);
}

// Queues one report and makes sure a sender runs; under the lock.
bool Enqueue(const Address& target, const std::string& path, std::string body) {
    if (g.closed || g.level == 0 || target.empty()) return false;
    if (g.queue.size() >= kQueueLimit) g.queue.pop_front();
    g.queue.push_back({target, path, std::move(body)});
    if (g.sender) return true;
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&SenderMain), &self))
        return false;
    g.sender = CreateThread(nullptr, 0, &SenderMain, self, 0, nullptr);
    if (!g.sender) FreeLibrary(self);
    return g.sender != nullptr;
}

bool EnqueueEvent(const Address& preferred, const char* event, const std::string& fields) {
    const Address& target = preferred.empty() ? g.dispatch : preferred;
    return Enqueue(target, kReportPath, EventJson(event, fields));
}

void SetAddress(Address& address, const char* host, int port) {
    std::lock_guard<std::mutex> guard(g.lock);
    address.host = host ? host : "";
    address.port = port;
}

}  // namespace

STAT_API bool WINAPI stat_init() {
    std::lock_guard<std::mutex> guard(g.lock);
    g.closed = false;
    g.abort = false;
    if (g.dispatch.empty()) return false;
    return EnqueueEvent(g.dispatch, "init", "\"dispatch\":" + Quote(g.dispatch.text()));
}

STAT_API void WINAPI stat_proxy(const char* host, int port) { SetAddress(g.proxy, host, port); }
STAT_API void WINAPI stat_dispatch_addr(const char* host, int port) { SetAddress(g.dispatch, host, port); }
STAT_API void WINAPI stat_online_addr(const char* host, int port) { SetAddress(g.online, host, port); }
STAT_API void WINAPI stat_action_addr(const char* host, int port) { SetAddress(g.action, host, port); }
STAT_API void WINAPI stat_install_addr(const char* host, int port) { SetAddress(g.install, host, port); }
STAT_API void WINAPI stat_loginout_addr(const char* host, int port) { SetAddress(g.loginout, host, port); }

STAT_API void WINAPI stat_unionid(int32_t id) {
    std::lock_guard<std::mutex> guard(g.lock);
    g.unionid = id;
}

STAT_API void WINAPI stat_appid(uint8_t id) {
    std::lock_guard<std::mutex> guard(g.lock);
    g.appid = id;
}

STAT_API void WINAPI stat_level(int32_t level) {
    std::lock_guard<std::mutex> guard(g.lock);
    g.level = level;
}

STAT_API void WINAPI stat_version(const char* version) {
    std::lock_guard<std::mutex> guard(g.lock);
    g.version = version ? version : "";
}

STAT_API void WINAPI stat_version_ex(int32_t major, int32_t minor, int32_t build, int32_t revision) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", major, minor, build, revision);
    std::lock_guard<std::mutex> guard(g.lock);
    g.version = text;
}

STAT_API void WINAPI stat_online() {
    std::lock_guard<std::mutex> guard(g.lock);
    EnqueueEvent(g.online, "online", "");
}

STAT_API void WINAPI stat_offline() {
    std::lock_guard<std::mutex> guard(g.lock);
    EnqueueEvent(g.loginout, "offline", "");
}

STAT_API void WINAPI stat_action(int32_t id) {
    std::lock_guard<std::mutex> guard(g.lock);
    EnqueueEvent(g.action, "action", "\"ids\":" + IdList(&id, 1) + ",\"flag\":0");
}

STAT_API void WINAPI stat_mutilaction(const int32_t* ids, int32_t count, uint8_t flag) {
    if (!ids || count <= 0 || count > 1024) return;
    std::lock_guard<std::mutex> guard(g.lock);
    EnqueueEvent(g.dispatch, "action", "\"ids\":" + IdList(ids, count) + ",\"flag\":" + std::to_string(flag));
}

STAT_API void WINAPI stat_app_install(int32_t kind) {
    std::lock_guard<std::mutex> guard(g.lock);
    EnqueueEvent(g.dispatch, "app_install", "\"kind\":" + std::to_string(kind));
}

// 1 new install, 3 install over an existing one, 2 uninstall: one datagram to the install address.
STAT_API void WINAPI stat_install(int32_t kind) {
    Address target;
    std::string json;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        if (g.level == 0 || g.install.empty()) return;
        target = g.install;
        const char* name = kind == 2 ? "uninstall" : kind == 3 ? "reinstall" : "install";
        json = EventJson(name, "\"kind\":" + std::to_string(kind));
    }
    udp_qn_send(target.host.c_str(), target.port, json.data(), static_cast<int>(json.size()));
}

// POSTs the body (or the identity event when null) to the URL; with wait, 1 only on a 2xx answer, otherwise
// queued for the sender and 1 once queued.
STAT_API int32_t WINAPI stat_http_post(const char* url, const char* body, int32_t length, bool wait) {
    Address target;
    std::string path;
    if (!ParseHttpUrl(url, target, path)) return 0;
    std::string payload;
    Address proxy;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        if (g.level == 0) return 0;
        if (body)
            payload.assign(body, length > 0 ? static_cast<size_t>(length) : std::strlen(body));
        else
            payload = EventJson("http_post", "");
        if (!wait) return Enqueue(target, path, std::move(payload)) ? 1 : 0;
        proxy = g.proxy;
    }
    const int status = HttpPost(target, path, payload, proxy, kPostTimeoutMs);
    return status >= 200 && status < 300 ? 1 : 0;
}

// Lets the sender deliver what is queued within the budget, then stops it; never waits longer than that.
STAT_API void WINAPI stat_close(int32_t milliseconds) {
    HANDLE sender = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        g.closed = true;
        if (g.sender)
            DuplicateHandle(GetCurrentProcess(), g.sender, GetCurrentProcess(), &sender, SYNCHRONIZE, FALSE, 0);
    }
    if (!sender) return;
    const DWORD budget = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
    const DWORD grace = budget / 2 < kAbortGraceMs ? budget / 2 : kAbortGraceMs;
    if (WaitForSingleObject(sender, budget - grace) == WAIT_TIMEOUT) {
        {
            std::lock_guard<std::mutex> guard(g.lock);
            g.abort = true;
            g.queue.clear();
        }
        WaitForSingleObject(sender, grace);
    }
    CloseHandle(sender);
}
