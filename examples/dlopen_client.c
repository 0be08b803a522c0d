/*
 * A C11 client that loads the adapter at run time with dlopen and finds the
 * exports by name, as a video-management client with plug-in adapters does.
 *
 *   example_dlopen ADAPTER.so OUTPUT.avi [ADDRESS [PORT [USER [PASSWORD]]]]
 *
 * The environment and working directory are those of example_linked.
 */
#define _POSIX_C_SOURCE 200809L
#include "pexa_api.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* dlsym's object pointer copied into the field's function pointer (ISO C
 * converts no object pointer to a function pointer; POSIX guarantees the
 * representations match). */
#define FIND(handle, api, name)                                            \
    do {                                                                   \
        void* symbol = dlsym(handle, "Pexa_" #name);                       \
        if (symbol == NULL) {                                              \
            fprintf(stderr, "the adapter has no Pexa_%s\n", #name);        \
            return 0;                                                      \
        }                                                                  \
        memcpy(&(api)->name, &symbol, sizeof symbol);                      \
    } while (0)

static int FindExports(void* handle, PexaApi* api) {
    FIND(handle, api, InitSDK);
    FIND(handle, api, UnInitSDK);
    FIND(handle, api, SetMessageCallback);
    FIND(handle, api, LoginDevice);
    FIND(handle, api, Logout);
    FIND(handle, api, QueryRecrodFile);
    FIND(handle, api, DownLoadByRecordFile);
    FIND(handle, api, StopDownLoad);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s ADAPTER.so OUTPUT.avi [ADDRESS [PORT [USER [PASSWORD]]]]\n", argv[0]);
        return 2;
    }
    const char* adapterPath = argv[1];
    ExampleTarget target;
    argv[1] = argv[0]; /* the rest reads as example_linked's command line */
    if (!ReadExampleTarget(argc - 1, argv + 1, &target)) return 2;

    void* adapter = dlopen(adapterPath, RTLD_NOW | RTLD_LOCAL);
    if (adapter == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", adapterPath, dlerror());
        return 3;
    }
    PexaApi api;
    if (!FindExports(adapter, &api)) return 3;
    /* The library stays loaded until the process ends (docs/api.md: unloading). */
    return DownloadFirstRecording(&api, &target);
}
