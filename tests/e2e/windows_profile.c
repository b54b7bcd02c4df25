/* Reads and writes a log through the profile functions, as a Windows program does.
 *   profile read FILE                     every section, then each of its lines as
 *                                         key=value, as the functions give them (UTF-8 out)
 *   profile write FILE SECTION KEY VALUE  WritePrivateProfileStringA, the arguments in
 *                                         the ANSI code page, as a program built for it
 * A path that starts with "/" is taken on the drive that maps the root (Z:). */
/* windows.h first: the others build on it. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static void put(const wchar_t* text, int length)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, NULL, 0, NULL, NULL);
    char* bytes = malloc(size + 1);
    WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, size, NULL, NULL);
    fwrite(bytes, 1, size, stdout);
    free(bytes);
}

static wchar_t* windowsPath(const wchar_t* path)
{
    size_t length = wcslen(path);
    wchar_t* result = malloc((length + 3) * sizeof(wchar_t));
    if (path[0] == L'/') {
        wcscpy(result, L"Z:");
        wcscat(result, path);
    } else {
        wcscpy(result, path);
    }
    for (wchar_t* c = result; *c; ++c)
        if (*c == L'/')
            *c = L'\\';
    return result;
}

static char* ansi(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    char* bytes = malloc(size);
    WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, size, NULL, NULL);
    return bytes;
}

/* A buffer grown until the list fits, as a careful reader of the profile does. */
static wchar_t* readList(const wchar_t* section, const wchar_t* file, DWORD* length)
{
    DWORD size = 4096;
    for (;;) {
        wchar_t* buffer = malloc(size * sizeof(wchar_t));
        *length = section ? GetPrivateProfileSectionW(section, buffer, size, file)
                          : GetPrivateProfileSectionNamesW(buffer, size, file);
        if (*length < size - 2)
            return buffer;
        free(buffer);
        size *= 2;
    }
}

int main(void)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 3 && wcscmp(argv[1], L"read") == 0) {
        const wchar_t* file = windowsPath(argv[2]);
        DWORD namesLength;
        wchar_t* names = readList(NULL, file, &namesLength);
        for (wchar_t* name = names; *name; name += wcslen(name) + 1) {
            put(L"[", 1);
            put(name, (int)wcslen(name));
            put(L"]\n", 2);
            DWORD linesLength;
            wchar_t* lines = readList(name, file, &linesLength);
            for (wchar_t* line = lines; *line; line += wcslen(line) + 1) {
                put(line, (int)wcslen(line));
                put(L"\n", 1);
            }
            free(lines);
        }
        return 0;
    }
    if (argc == 6 && wcscmp(argv[1], L"write") == 0) {
        char* file = ansi(windowsPath(argv[2]));
        if (!WritePrivateProfileStringA(ansi(argv[3]), ansi(argv[4]), ansi(argv[5]), file)) {
            fprintf(stderr, "profile: write failed: %lu\n", GetLastError());
            return 1;
        }
        return 0;
    }
    fprintf(stderr, "usage: profile read FILE | profile write FILE SECTION KEY VALUE\n");
    return 2;
}
