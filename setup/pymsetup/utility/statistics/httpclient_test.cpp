// The HTTP client's URL escaping.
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
