// pymbuild's command line: makes an installer from an edition folder.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("pymbuild 0.1");
        return 0;
    }
    std::fputs("usage: pymbuild build EDITION_DIR [-o OUT.exe] [-q]\n", stderr);
    return 2;
}
