/*
 * The exports the examples use, as a table of function pointers: the linked
 * client fills it with the functions themselves, the dlopen client with what
 * dlsym finds in the library.
 */
#ifndef PEXA_EXAMPLE_API_H
#define PEXA_EXAMPLE_API_H

#include <pexa_adapter.h>

typedef struct PexaApi {
    uint8_t (*InitSDK)(int32_t adapterId);
    void (*UnInitSDK)(void);
    void (*SetMessageCallback)(int32_t kind, void* callback, void* user);
    int32_t (*LoginDevice)(const char* address, int32_t port, const char* user, const char* password,
                           LoginInfo* info, int32_t unused);
    int32_t (*Logout)(int32_t login);
    int32_t (*QueryRecrodFile)(const RecordQuery* query, RecordQueryCallback cb, void* user);
    int32_t (*DownLoadByRecordFile)(int32_t login, int32_t unused, const RecordFileInfo* file,
                                    const char* fileName, StreamPosCallback progress, void* user);
    uint8_t (*StopDownLoad)(int32_t stream, int32_t unused1, int32_t unused2);
} PexaApi;

/* Where to log in and what to write. */
typedef struct ExampleTarget {
    const char* address;
    int32_t port;
    const char* user;
    const char* password;
    const char* outputFile; /* a name containing ".avi" gives an AVI file */
} ExampleTarget;

/* Reads the target from the command line: OUTPUT [ADDRESS [PORT [USER [PASSWORD]]]];
 * the defaults are the device of examples/devices.json. Returns 0 on bad usage. */
int ReadExampleTarget(int argc, char** argv, ExampleTarget* target);

/* Logs in, searches channel 0's recordings, downloads the first one into the
 * output file, waits until it is complete, stops the download, logs out and
 * releases the adapter. Returns the process's exit status. */
int DownloadFirstRecording(const PexaApi* api, const ExampleTarget* target);

#endif
