/*
 * Reads back the version resources of the files named, as Windows reads
 * them (GetFileVersionInfoW, VerQueryValueW), prints them and checks them:
 * file and product version VERSION (as four numbers), a description, and an
 * original file name that is the file's own name.
 *   read_version_resources VERSION FILE...
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A text of the resource's string table, as UTF-8; "" if it has none. */
static void Text(const void* info, const char* key, char* text, int size) {
    wchar_t path[128];
    wchar_t* value = NULL;
    UINT length = 0;
    swprintf(path, 128, L"\\StringFileInfo\\040904B0\\%hs", key);
    text[0] = '\0';
    if (VerQueryValueW(info, path, (void**)&value, &length) && length > 0)
        WideCharToMultiByte(CP_UTF8, 0, value, -1, text, size, NULL, NULL);
}

static const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    return base;
}

/* 1 when the file's resource is as it should be. */
static int Check(const char* path, const char* version) {
    const DWORD size = GetFileVersionInfoSizeA(path, NULL);
    void* info = size > 0 ? malloc(size) : NULL;
    if (info == NULL || !GetFileVersionInfoA(path, 0, size, info)) {
        printf("%s: no version resource (error %lu)\n", BaseName(path), (unsigned long)GetLastError());
        free(info);
        return 0;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedLength = 0;
    char numbers[64] = "";
    char productNumbers[64] = "";
    if (VerQueryValueW(info, L"\\", (void**)&fixed, &fixedLength) && fixedLength >= sizeof *fixed) {
        snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                 fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
        snprintf(productNumbers, sizeof productNumbers, "%lu.%lu.%lu.%lu", fixed->dwProductVersionMS >> 16,
                 fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
                 fixed->dwProductVersionLS & 0xFFFF);
    }
    char fileVersion[64], productVersion[64], description[256], original[256];
    Text(info, "FileVersion", fileVersion, sizeof fileVersion);
    Text(info, "ProductVersion", productVersion, sizeof productVersion);
    Text(info, "FileDescription", description, sizeof description);
    Text(info, "OriginalFilename", original, sizeof original);
    free(info);
    printf("%s: file version %s (%s), product version %s (%s), \"%s\", original file name %s\n", BaseName(path),
           numbers, fileVersion, productNumbers, productVersion, description, original);
    int good = 1;
    if (strcmp(numbers, version) != 0 || strcmp(fileVersion, version) != 0) good = 0;
    if (strcmp(productNumbers, version) != 0 || strcmp(productVersion, version) != 0) good = 0;
    if (description[0] == '\0') good = 0;
    if (_stricmp(original, BaseName(path)) != 0) good = 0;
    if (!good) printf("%s: FAIL: wanted version %s, a description and original file name %s\n", BaseName(path), version,
                      BaseName(path));
    return good;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s VERSION FILE...\n", argv[0]);
        return 2;
    }
    /* The project's version padded to four numbers: 0.1 -> 0.1.0.0. */
    char version[64];
    snprintf(version, sizeof version, "%s", argv[1]);
    int dots = 0;
    for (const char* c = version; *c != '\0'; ++c) dots += *c == '.';
    for (; dots < 3; ++dots) strncat(version, ".0", sizeof version - strlen(version) - 1);
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        failures += !Check(argv[i], version);
        fflush(stdout); /* a pipe's output is fully buffered */
    }
    return failures == 0 ? 0 : 1;
}
