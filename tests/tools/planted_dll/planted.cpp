// A library planted where the program must never look: when loaded it appends its own path to
// the file named by KESTREL_PLANTED_MARKER and refuses to stay.
#include <windows.h>

extern "C" __declspec(dllexport) int kestrel_planted_probe() { return 1; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t marker[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableW(L"KESTREL_PLANTED_MARKER", marker, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return FALSE;
    wchar_t path[MAX_PATH];
    DWORD len = ::GetModuleFileNameW(self, path, MAX_PATH);
    HANDLE f = ::CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        // UTF-8, so that the test can show the path in its failure message.
        char text[4 * MAX_PATH];
        int n8 = ::WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(len), text, sizeof text - 1, nullptr, nullptr);
        if (n8 < 0) n8 = 0;
        text[n8++] = '\n';
        DWORD wrote = 0;
        ::WriteFile(f, text, static_cast<DWORD>(n8), &wrote, nullptr);
        ::CloseHandle(f);
    }
    return FALSE;
}
