// httpget.exe: GET requests through one HttpClient, one output line "code|body" per URL (UTF-8).
//   httpget.exe [--header "Name: value"] [--cancel-when FILE] URL...
// --cancel-when cancels the client from another thread once FILE exists (the test server makes it).
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "httpclient.h"
#include "textconv.h"

namespace {

void WriteOut(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const CurlGlobal curl;
    HttpClient client;
    curl_slist* headers = nullptr;
    std::vector<std::thread> cancellers;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--header" && i + 1 < argc) {
            headers = curl_slist_append(headers, pym::WideToUtf8(argv[++i]).c_str());
        } else if (arg == L"--cancel-when" && i + 1 < argc) {
            const std::wstring signal = argv[++i];
            cancellers.emplace_back([&client, signal] {
                while (GetFileAttributesW(signal.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
                client.Cancel();
            });
        } else {
            std::wstring body;
            const int code = client.Get(arg, headers, body);
            WriteOut(std::to_string(code) + "|" + pym::WideToUtf8(body) + "\n");
        }
    }
    for (std::thread& t : cancellers) t.join();
    curl_slist_free_all(headers);
    return 0;
}
