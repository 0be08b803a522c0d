/*
 * What both examples do once they have the adapter's functions: log in to a
 * device, search its recordings, download the first one and stop cleanly.
 *
 * The adapter calls back on its own threads (the record search on its
 * search thread, download progress on the network library's stream thread),
 * so each callback only stores what arrived under a mutex and signals the
 * main thread, which does everything else.
 */
#define _POSIX_C_SOURCE 200809L
#include "pexa_api.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kWaitSeconds = 60 };

/* What the callbacks hand to the main thread. */
typedef struct Mailbox {
    pthread_mutex_t lock; /* guards every field below */
    pthread_cond_t changed;
    int searchDone;
    int32_t recordCount; /* -1: the search failed */
    RecordFileInfo first;
    uint32_t total;
    int32_t position; /* bytes written; -1 stalled, -2 disk full */
    int disconnected;
} Mailbox;

static void OnRecords(const RecordFileInfo* files, int32_t count, void* user) {
    Mailbox* box = user;
    pthread_mutex_lock(&box->lock);
    box->recordCount = files == NULL ? -1 : count;
    if (files != NULL && count > 0) box->first = files[0]; /* the array is valid only during the call */
    box->searchDone = 1;
    pthread_cond_signal(&box->changed);
    pthread_mutex_unlock(&box->lock);
}

static void OnProgress(int32_t stream, uint32_t total, int32_t position, void* user) {
    Mailbox* box = user;
    (void)stream;
    pthread_mutex_lock(&box->lock);
    box->total = total;
    box->position = position;
    pthread_cond_signal(&box->changed);
    pthread_mutex_unlock(&box->lock);
}

static void OnDisconnect(int32_t login, const char* address, int32_t port, void* user) {
    Mailbox* box = user;
    (void)login, (void)address, (void)port;
    pthread_mutex_lock(&box->lock);
    box->disconnected = 1;
    pthread_cond_signal(&box->changed);
    pthread_mutex_unlock(&box->lock);
}

/* Waits with the mailbox locked until done(box) holds; 0 after kWaitSeconds. */
static int WaitFor(Mailbox* box, int (*done)(const Mailbox*)) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kWaitSeconds;
    while (!done(box))
        if (pthread_cond_timedwait(&box->changed, &box->lock, &deadline) != 0) return done(box);
    return 1;
}

static int SearchDone(const Mailbox* box) { return box->searchDone || box->disconnected; }

static int DownloadEnded(const Mailbox* box) {
    return box->disconnected || box->position < 0 || (box->total > 0 && (uint32_t)box->position >= box->total);
}

int ReadExampleTarget(int argc, char** argv, ExampleTarget* target) {
    if (argc < 2 || argc > 6) {
        fprintf(stderr, "usage: %s OUTPUT.avi [ADDRESS [PORT [USER [PASSWORD]]]]\n", argv[0]);
        return 0;
    }
    target->outputFile = argv[1];
    target->address = argc > 2 ? argv[2] : "10.0.0.5";
    target->port = argc > 3 ? atoi(argv[3]) : 8000;
    target->user = argc > 4 ? argv[4] : "admin";
    target->password = argc > 5 ? argv[5] : "sim-only";
    return 1;
}

/* The search and download of one logged-in device; returns the exit status. */
static int SearchAndDownload(const PexaApi* api, const ExampleTarget* target, int32_t login, Mailbox* box) {
    RecordQuery query;
    memset(&query, 0, sizeof query);
    query.loginHandle = login;
    query.channel = 0;
    query.startTime = 0; /* seconds since 1970-01-01 UTC: every recording until now */
    query.endTime = (uint32_t)time(NULL);
    query.recordType = 0; /* every type */
    query.maxCount = 100;
    if (api->QueryRecrodFile(&query, OnRecords, box) != 0) {
        fprintf(stderr, "another record search is still running\n");
        return 1;
    }
    pthread_mutex_lock(&box->lock);
    const int searched = WaitFor(box, SearchDone);
    const int32_t count = box->recordCount;
    const RecordFileInfo first = box->first;
    pthread_mutex_unlock(&box->lock);
    if (!searched || count <= 0) {
        fprintf(stderr, "no recording found (search result %d)\n", (int)count);
        return 1;
    }
    printf("%d recording(s); downloading the first, %d KiB, into %s\n", (int)count, (int)first.fileSizeKB,
           target->outputFile);

    const int32_t stream = api->DownLoadByRecordFile(login, 0, &first, target->outputFile, OnProgress, box);
    if (stream <= 0) {
        fprintf(stderr, "the download did not start (result %d)\n", (int)stream);
        return 1;
    }
    pthread_mutex_lock(&box->lock);
    const int ended = WaitFor(box, DownloadEnded);
    const int32_t position = box->position;
    const uint32_t total = box->total;
    pthread_mutex_unlock(&box->lock);
    /* Once StopDownLoad returns, the file is closed (an AVI file gets its
     * index) and OnProgress is not called again. */
    api->StopDownLoad(stream, 0, 0);
    if (!ended || position < 0 || (uint32_t)position < total) {
        fprintf(stderr, "the download ended early at %d of %u bytes\n", (int)position, (unsigned)total);
        return 1;
    }
    printf("downloaded %u bytes of stream\n", (unsigned)total);
    return 0;
}

int DownloadFirstRecording(const PexaApi* api, const ExampleTarget* target) {
    Mailbox box;
    memset(&box, 0, sizeof box);
    pthread_mutex_init(&box.lock, NULL);
    pthread_cond_init(&box.changed, NULL);

    int status = 1;
    if (!api->InitSDK(1)) {
        fprintf(stderr, "the adapter could not initialise the network library\n");
    } else {
        /* The callback travels as void*; ISO C converts no function pointer
         * to an object pointer, so its bytes are copied (POSIX guarantees
         * that both have the same representation). */
        const DisconnectCallback onDisconnect = OnDisconnect;
        void* callback;
        memcpy(&callback, &onDisconnect, sizeof callback);
        api->SetMessageCallback(PEXA_CALLBACK_DISCONNECT, callback, &box);
        LoginInfo info;
        memset(&info, 0, sizeof info);
        const int32_t login =
            api->LoginDevice(target->address, target->port, target->user, target->password, &info, 0);
        if (login <= 0) {
            fprintf(stderr, "log-in to %s:%d refused (result %d)\n", target->address, (int)target->port, (int)login);
        } else {
            printf("logged in to %s: %d channels\n", target->address, (int)info.channelTotal);
            status = SearchAndDownload(api, target, login, &box);
            api->Logout(login);
        }
    }
    /* After UnInitSDK returns no callback runs, so the mailbox may go. */
    api->UnInitSDK();
    pthread_cond_destroy(&box.changed);
    pthread_mutex_destroy(&box.lock);
    return status;
}
