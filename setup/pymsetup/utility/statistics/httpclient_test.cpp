// The HTTP client's URL escaping, its reading of the system's proxy settings and its TLS options.
#include "httpclient.h"

#include <gtest/gtest.h>

#include <string>

TEST(HttpClient, EscapesEveryByteFrom0x80Up) {
    const struct {
        std::wstring url;
        std::string sent;
    } cases[] = {
        {L"http://h/a?b=c&d=/e%20", "http://h/a?b=c&d=/e%20"},
        {L"http://h/\u58c1", "http://h/%E5%A3%81"},
        {L"http://h/\u0440", "http://h/%D1%80"},  // its trail byte is 0x80
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeUrl(c.url), c.sent);
}

TEST(HttpClient, TakesTheSystemProxyInLibcurlsForms) {
    const struct {
        std::wstring server, bypass, scheme;
        std::string proxy, noProxy;
    } cases[] = {
        {L"127.0.0.1:3128", L"", L"http", "127.0.0.1:3128", ""},
        {L"proxy:80", L"", L"https", "proxy:80", ""},  // one proxy for every scheme
        {L"http=h:1;https=s:2", L"", L"https", "s:2", ""},
        {L"HTTP=h:1;https=s:2", L"", L"http", "h:1", ""},
        {L"ftp=f:1 https=s:2", L"", L"http", "", ""},  // no entry for the scheme: direct
        {L"http=h:1;all:9", L"", L"https", "all:9", ""},
        {L"", L"a.example", L"http", "", ""},
        {L"p:1", L"a.example; *.b.example;<local>;10.*;192.168.*;x*y;http://c.example", L"http", "p:1",
         "a.example,.b.example,10.0.0.0/8,192.168.0.0/16,c.example"},
        {L"p:1", L"a.example;*", L"http", "p:1", "*"},
        {L"p:1", L"1.2.3.4.*;a.*", L"http", "p:1", ""},  // no address block libcurl could match
    };
    for (const auto& c : cases) {
        const ProxyChoice choice = ProxyForScheme(c.server, c.bypass, c.scheme);
        EXPECT_EQ(choice.proxy, c.proxy) << c.server.size();
        EXPECT_EQ(choice.noProxy, c.noProxy) << c.bypass.size();
    }
}

TEST(HttpClient, RevocationIsCheckedButAnUnreachableServerDoesNotFailTheTransfer) {
    EXPECT_TRUE(TlsOptions() & CURLSSLOPT_REVOKE_BEST_EFFORT);
    EXPECT_FALSE(TlsOptions() & CURLSSLOPT_NO_REVOKE);
}
