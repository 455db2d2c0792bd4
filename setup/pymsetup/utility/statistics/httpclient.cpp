// HttpClient over libcurl's easy interface: fixed handle defaults, a cancel flag checked by both callbacks.
#include "httpclient.h"

#include "debugtrace.h"
#include "textconv.h"

namespace {

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.96 "
    "Safari/537.36";

}  // namespace

std::string EscapeUrl(const std::wstring& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char byte : pym::WideToUtf8(url)) {
        // 0x80 too: a raw non-ASCII byte is never valid in a request line.
        if (byte >= 0x80) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

HttpClient::~HttpClient() { DropHandle(); }

void HttpClient::DropHandle() {
    if (handle_) curl_easy_cleanup(handle_);
    handle_ = nullptr;
}

void HttpClient::SetDefaults() {
    curl_easy_setopt(handle_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle_, CURLOPT_TCP_KEEPIDLE, 120L);
    curl_easy_setopt(handle_, CURLOPT_TCP_KEEPINTVL, 60L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT, limits_.totalSeconds);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, limits_.connectSeconds);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    // The older progress interface: its callback is also called while a stalled transfer waits.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    curl_easy_setopt(handle_, CURLOPT_PROGRESSDATA, this);
    curl_easy_setopt(handle_, CURLOPT_PROGRESSFUNCTION, &HttpClient::ProgressCallback);
#pragma GCC diagnostic pop
}

int HttpClient::Get(const std::wstring& url, curl_slist* headers, std::wstring& response) {
    if (!handle_) {
        handle_ = curl_easy_init();
        if (!handle_) {
            pym::DebugTrace(L"curl init failed");
            return 2;
        }
        SetDefaults();
    }
    response_.clear();
    const std::string escaped = EscapeUrl(url);
    curl_easy_setopt(handle_, CURLOPT_URL, escaped.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &HttpClient::WriteCallback);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    // A list given to an earlier request must not stay attached to the reused handle.
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(handle_);
    if (code != CURLE_OK) {
        pym::DebugTrace(L"curl_easy_perform failed,%d", static_cast<int>(code));
        DropHandle();
        return static_cast<int>(code);
    }
    response = pym::Utf8ToWide(response_);
    return 0;
}

size_t HttpClient::WriteCallback(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<HttpClient*>(client);
    if (!self) return 0;
    if (self->cancel_) {
        pym::DebugTrace(L"write_data_get_post Stop");
        return 0;
    }
    self->response_.append(data, size * count);
    return size * count;
}

int HttpClient::ProgressCallback(void* client, double, double, double, double) {
    const auto* self = static_cast<HttpClient*>(client);
    return self && self->cancel_ ? 1 : 0;
}
