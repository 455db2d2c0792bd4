// HttpClient: GET requests over one reusable libcurl easy handle, the body returned as UTF-16 text.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <string>

// How long a transfer may take, in seconds: to connect, and in all.
struct HttpLimits {
    long connectSeconds = 60;
    long totalSeconds = 1800;
};

class HttpClient {
public:
    explicit HttpClient(HttpLimits limits = {}) : limits_(limits) {}
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    // 0 on success, 2 when no easy handle could be made, otherwise the libcurl code of the transfer.
    int Get(const std::wstring& url, curl_slist* headers, std::wstring& response);
    // Aborts the running transfer (from any thread) and every later one of this client.
    void Cancel() { cancel_ = 1; }

private:
    static size_t WriteCallback(char* data, size_t size, size_t count, void* client);
    static int ProgressCallback(void* client, double, double, double, double);
    void SetDefaults();
    void DropHandle();

    HttpLimits limits_;
    CURL* handle_ = nullptr;
    std::atomic<int> cancel_{0};
    std::string response_;
};

// The proxy for one request in libcurl's forms: CURLOPT_PROXY (empty: none) and CURLOPT_NOPROXY.
struct ProxyChoice {
    std::string proxy;
    std::string noProxy;
};
// The system's proxy texts (WinINet forms: "host:port" for every scheme or "http=host:port;https=host:port",
// bypass entries "a.example;*.b.example;10.*;<local>") as libcurl takes them for a request of `scheme`.
// "<local>" and patterns libcurl cannot match are left out.
ProxyChoice ProxyForScheme(const std::wstring& server, const std::wstring& bypass, const std::wstring& scheme);
// The current user's manual proxy settings (WinHTTP's view of them, else the Internet Settings values) for a
// request of `scheme`; no proxy when none is switched on.
ProxyChoice SystemProxy(const std::wstring& scheme);
// CURLOPT_SSL_OPTIONS of every handle: the revocation check stays, but a revocation server that cannot be
// reached (a firewalled network) does not fail the transfer.
long TlsOptions();

// The URL's UTF-8 bytes with every byte from 0x80 up written as "%XX"; ASCII stays as it is.
std::string EscapeUrl(const std::wstring& url);

// libcurl's process-wide initialisation for the owner's lifetime.
class CurlGlobal {
public:
    CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {}
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
    ~CurlGlobal() {
        if (ok_) curl_global_cleanup();
    }

private:
    bool ok_;
};
