// versioned.dll: a library that only carries a version resource (versioned.rc), for the file-version queries.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
