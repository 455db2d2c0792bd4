// HttpClient over libcurl's easy interface: fixed handle defaults, a cancel flag checked by both callbacks.
#include "httpclient.h"

#include <windows.h>
#include <winhttp.h>

#include <cwctype>
#include <exception>
#include <memory>
#include <vector>

#include "debugtrace.h"
#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"
#include "textconv.h"

namespace {

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.96 "
    "Safari/537.36";

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::vector<std::wstring> Entries(const std::wstring& list) {
    std::vector<std::wstring> entries;
    std::wstring entry;
    for (const wchar_t c : list + L";") {
        if (c == L';' || c == L',' || std::iswspace(c)) {
            if (!entry.empty()) entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    return entries;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// One bypass entry as libcurl matches it (a host, a domain, an address or an address block); empty when it
// cannot say the same.
std::wstring NoProxyEntry(std::wstring entry) {
    const size_t scheme = entry.find(L"://");
    if (scheme != std::wstring::npos) entry.erase(0, scheme + 3);
    if (entry.size() > 2 && entry.compare(0, 2, L"*.") == 0) entry.erase(0, 1);  // ".b.example": b and below
    // "10.*", "192.168.*": the address block those leading parts give.
    if (entry.size() > 2 && entry.compare(entry.size() - 2, 2, L".*") == 0) {
        std::wstring block = entry.substr(0, entry.size() - 2);
        int parts = 1;
        for (const wchar_t c : block) {
            if (c == L'.')
                ++parts;
            else if (!std::iswdigit(c))
                return {};
        }
        if (parts > 3) return {};
        for (int i = parts; i < 4; ++i) block += L".0";
        return block + L"/" + std::to_wstring(parts * 8);
    }
    if (entry.find_first_of(L"*<>") != std::wstring::npos) return {};  // "<local>", inner wildcards
    return entry;
}

struct GlobalText {
    void operator()(wchar_t* text) const noexcept { GlobalFree(text); }
};
using UniqueGlobalText = std::unique_ptr<wchar_t, GlobalText>;

std::wstring InternetSettingsText(HKEY key, const wchar_t* name) {
    wchar_t text[2048] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) return {};
    return text;
}

}  // namespace

ProxyChoice ProxyForScheme(const std::wstring& server, const std::wstring& bypass, const std::wstring& scheme) {
    std::wstring chosen;
    std::wstring common;
    for (const std::wstring& entry : Entries(server)) {
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            if (common.empty()) common = entry;
        } else if (chosen.empty() && Lower(entry.substr(0, equals)) == Lower(scheme)) {
            chosen = entry.substr(equals + 1);
        }
    }
    if (chosen.empty()) chosen = common;
    ProxyChoice choice;
    if (chosen.empty()) return choice;
    choice.proxy = pym::WideToUtf8(chosen);
    for (const std::wstring& entry : Entries(bypass)) {
        if (entry == L"*") {
            choice.noProxy = "*";
            break;
        }
        const std::wstring host = NoProxyEntry(entry);
        if (host.empty()) continue;
        if (!choice.noProxy.empty()) choice.noProxy += ',';
        choice.noProxy += pym::WideToUtf8(host);
    }
    return choice;
}

ProxyChoice SystemProxy(const std::wstring& scheme) {
    // winhttp is no KnownDLL: from System32 at run time, never from the installer's folder.
    static const pym::UniqueModule winhttp(pym::LoadSystemLibrary(L"winhttp.dll"));
    const auto current = pym::GetProc<BOOL WINAPI(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*)>(
        winhttp.get(), "WinHttpGetIEProxyConfigForCurrentUser");
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (current && current(&config)) {
        const UniqueGlobalText autoConfig(config.lpszAutoConfigUrl);
        const UniqueGlobalText server(config.lpszProxy);
        const UniqueGlobalText bypass(config.lpszProxyBypass);
        if (server && *server.get()) return ProxyForScheme(server.get(), bypass ? bypass.get() : L"", scheme);
    }
    // The values the Internet options write (WinHTTP of some systems reads only the connection blob).
    pym::UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    DWORD enabled = 0;
    DWORD bytes = sizeof enabled;
    if (RegGetValueW(key.get(), nullptr, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enabled, &bytes) !=
            ERROR_SUCCESS ||
        !enabled)
        return {};
    return ProxyForScheme(InternetSettingsText(key.get(), L"ProxyServer"),
                          InternetSettingsText(key.get(), L"ProxyOverride"), scheme);
}

long TlsOptions() { return CURLSSLOPT_REVOKE_BEST_EFFORT; }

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
    curl_easy_setopt(handle_, CURLOPT_SSL_OPTIONS, TlsOptions());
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
    // The user's proxy, read per request: a browser that works there makes this work too.
    const size_t colon = url.find(L':');
    const ProxyChoice proxy = SystemProxy(colon == std::wstring::npos ? L"" : url.substr(0, colon));
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxy.proxy.empty() ? nullptr : proxy.proxy.c_str());
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, proxy.noProxy.empty() ? nullptr : proxy.noProxy.c_str());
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
    // No exception may pass through libcurl's frames (they carry no unwind tables): a reply that cannot be kept
    // ends the transfer as a write error.
    try {
        self->response_.append(data, size * count);
    } catch (const std::exception&) {
        return 0;
    }
    return size * count;
}

int HttpClient::ProgressCallback(void* client, double, double, double, double) {
    const auto* self = static_cast<HttpClient*>(client);
    return self && self->cancel_ ? 1 : 0;
}
