/*
 * Control interface of libNetSDK.so, for tests, benchmarks and tools.
 *
 * Beside the device operations of NetSDK.h the library exports these
 * functions. They let a test
 *   - script the result and the out-records of any operation,
 *   - read a journal of every operation call with its arguments (records the
 *     caller passed in are copied byte for byte at call time),
 *   - deliver disconnection notices, device messages, stream data and stream
 *     positions from the library's own threads on demand,
 *   - choose the simulated devices (a JSON device file).
 *
 * All functions are thread-safe. None of them may be called from inside a
 * callback of the library except the NETCTL_Deliver* functions.
 */
#ifndef NETSDK_CONTROL_H
#define NETSDK_CONTROL_H

/* NETSDK_CALL, the calling convention, comes from the device operations' header. */
#include "NetSDK.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scripting -------------------------------------------------------- */

#define NETCTL_FOREVER (-1)     /* a script that stays until changed or cleared */
#define NETCTL_ANY_COMMAND INT32_MIN

typedef struct NetScript {
    int32_t     ordinal;        /* operation, by ordinal (1..40) */
    int32_t     command;        /* ordinals 11, 12 and 29: only calls with this command;
                                   NETCTL_ANY_COMMAND for all */
    int32_t     times;          /* number of calls it answers, or NETCTL_FOREVER */
    int32_t     result;         /* returned instead of the simulation's result */
    const void* out;            /* bytes copied into the operation's out-record, or NULL:
                                   6 NetDeviceInfo, 11 config buffer, 22 file array,
                                   40 search buffer; at most the caller's size */
    uint32_t    outSize;
    int32_t     hasOutCount;    /* nonzero: write outCount to the int32 out-argument
                                   (6 error, 11 returned, 22 found, 40 bytes) */
    int32_t     outCount;
} NetScript;

/* Adds a script. Scripts with a count answer first, in the order added; then
 * the latest standing (NETCTL_FOREVER) script of the operation. A scripted
 * call does not reach the simulation. */
void NETSDK_CALL NETCTL_Script(const NetScript* script);

/* Shorthand: result only, no out-record. */
void NETSDK_CALL NETCTL_ScriptResult(int32_t ordinal, int32_t result, int32_t times);

/* Removes every script. */
void NETSDK_CALL NETCTL_ClearScripts(void);

/* What a scripted call still does: a start (15, 24, 25, 27) that returns a
 * handle above 0 files that handle as a stream with the callbacks given; 18
 * with a nonzero result files the live data callback; 1 and 8 with a nonzero
 * result register their callback. The ending calls (2, 7, 16, 20, 28) always
 * end their deliveries and wait as NetSDK.h says; a script sets only their
 * result. A scripted log-in opens no session. */

/* ---- Journal ---------------------------------------------------------- */

#define NETCTL_MAX_ARGS    8
#define NETCTL_MAX_TEXTS   4
#define NETCTL_TEXT_SIZE   260
#define NETCTL_RECORD_SIZE 4096

typedef struct NetJournalEntry {
    uint64_t sequence;                          /* 1, 2, ... in call order */
    int32_t  ordinal;
    int32_t  argCount;
    int64_t  args[NETCTL_MAX_ARGS];             /* every argument as an integer;
                                                   pointers by address */
    int32_t  textCount;
    char     text[NETCTL_MAX_TEXTS][NETCTL_TEXT_SIZE]; /* text arguments, in order */
    uint32_t recordSize;                        /* bytes of the in-record copied */
    uint8_t  record[NETCTL_RECORD_SIZE];        /* LiveClientInfo, NetFindCondition,
                                                   NetFileRecord, SetConfig buffer */
    int32_t  result;                            /* what the call returned */
} NetJournalEntry;

int32_t NETSDK_CALL NETCTL_JournalCount(void);
/* Copies entry `index` (0 = oldest kept); returns 1, or 0 when there is none. */
int32_t NETSDK_CALL NETCTL_JournalGet(int32_t index, NetJournalEntry* entry);
/* Number of calls of one ordinal in the journal. */
int32_t NETSDK_CALL NETCTL_JournalCountOf(int32_t ordinal);
/* Copies the latest call of `ordinal`; returns 1, or 0 when there is none. */
int32_t NETSDK_CALL NETCTL_JournalLast(int32_t ordinal, NetJournalEntry* entry);
void NETSDK_CALL NETCTL_JournalClear(void);

/* ---- Deliveries from the library's own threads ------------------------ */

/* Each lane (0..NETCTL_LANES-1) is one thread of the library; deliveries on a
 * lane run in the order queued, lanes run in parallel. Data is copied when
 * queued. A delivery whose target is gone (callback withdrawn, stream
 * stopped, library cleaned up) is dropped. */
#define NETCTL_LANES 8

/* Targets: a disconnection notice goes to the callback of NETSDK_Init; a
 * message goes to the callback of NETSDK_SetMessageCallback for any login
 * handle named, except one that this library issued and has logged out since
 * (message channels do not gate deliveries asked for here); stream data and
 * positions go to a filed stream. NETSDK_StopLive ends live streams only,
 * NETSDK_StopPlayBack playbacks and streamed downloads, and
 * NETSDK_DelLiveDataCallback withdraws the callback only when callback and
 * user value are the ones filed. */

void NETSDK_CALL NETCTL_DeliverDisconnect(int32_t lane, int32_t login, const char* address, int32_t port);
void NETSDK_CALL NETCTL_DeliverMessage(int32_t lane, int32_t login, const void* record, uint32_t length);
/* To the stream's data callback (18, 24, 27) or, for a streamed download (25),
 * as a StreamDataChunk to its record callback. */
void NETSDK_CALL NETCTL_DeliverStreamData(int32_t lane, int32_t stream, int32_t dataType,
                              const void* data, uint32_t length);
void NETSDK_CALL NETCTL_DeliverStreamPos(int32_t lane, int32_t stream, uint32_t total, uint32_t done);

/* Waits until every queued delivery has returned; 1 when idle, 0 on time-out
 * (a negative time-out waits without limit; inside a callback: 0 at once). */
int32_t NETSDK_CALL NETCTL_WaitIdle(int32_t timeoutMs);

/* ---- Simulated devices ------------------------------------------------ */

/* Replaces the simulated devices with those of a JSON device file, and sets
 * its "delivery" settings if it has them; returns the number of devices, or
 * -1 (nothing changes) when the file cannot be read. Without a call,
 * NETSDK_Init loads the file named by NETSDK_DEVICE_FILE, if set. Scheduled
 * device messages and disconnections run at the delivery pace (netsdk/DEVICES.md). */
int32_t NETSDK_CALL NETCTL_LoadDeviceFile(const char* path);

/* PTZ commands that one simulated device accepted since its device file was
 * loaded: how many, and the arguments of the latest. */
typedef struct NetPtzState {
    int32_t count;
    int32_t channel;
    int32_t command;
    int32_t value1;
    int32_t value2;
    int32_t value3;
    int32_t stop;
} NetPtzState;

/* Copies the PTZ state of the device at address and port; returns 1, or 0
 * when there is no such device. */
int32_t NETSDK_CALL NETCTL_DevicePtzState(const char* address, uint16_t port, NetPtzState* state);

/* Back to the state of a freshly loaded library: no scripts, empty journal
 * (numbered from 1 again), no devices, no sessions (handles from 1 again), no
 * streams, callbacks forgotten, lane threads ended (queued deliveries are
 * dropped). Waits for running deliveries. Ignored inside a callback. */
void NETSDK_CALL NETCTL_Reset(void);

/* ---- Log-in errors ---------------------------------------------------- */

/* A simulated NETSDK_Login that fails returns -1 and writes one of these to
 * its int32 error out-argument; a successful one writes NETSDK_ERR_NONE. */
#define NETSDK_ERR_NONE             0
#define NETSDK_ERR_CREDENTIALS      1   /* user name or password wrong */
#define NETSDK_ERR_NOT_INITIALISED  3   /* NETSDK_Init has not succeeded */
#define NETSDK_ERR_NO_DEVICE        7   /* no device answers at that address and port */
#define NETSDK_ERR_BAD_ARGUMENT     17  /* address, user or password is null */
#define NETSDK_ERR_NO_HANDLE        23  /* login handles exhausted */

/* ---- Simulated streams ------------------------------------------------ */

/* How fast the simulated streams deliver, for the whole library; changes
 * reach running streams at once, NETCTL_Reset restores the defaults.
 *   - Live streams, playbacks and streamed downloads until command 3/3 are
 *     timed by their pictures: 25 per second of recording, times `pace`,
 *     times the playback speed (commands 3 and 4). A timed stream sends what
 *     is due once at least chunkMin bytes are (or the rest of the recording).
 *   - Streamed downloads after command 3/3 and library-side downloads
 *     deliver `deliveryRate` bytes per second.
 *   - Each chunk's size is picked at random in [chunkMin, chunkMax].
 * The functions of this section may also be called from inside callbacks. */
#define NETCTL_DEFAULT_CHUNK_MIN 1024
#define NETCTL_DEFAULT_CHUNK_MAX 65536
#define NETCTL_MAX_CHUNK (4 * 1024 * 1024)

typedef struct NetDeliverySettings {
    double   pace;          /* 1 real time (default), 10 ten times faster, 0 as fast as possible */
    uint32_t deliveryRate;  /* bytes per second; 0 as fast as possible (default) */
    uint32_t chunkMin;      /* bytes, at least 1 (default NETCTL_DEFAULT_CHUNK_MIN) */
    uint32_t chunkMax;      /* bytes, chunkMin to NETCTL_MAX_CHUNK (default NETCTL_DEFAULT_CHUNK_MAX) */
} NetDeliverySettings;

/* 1; 0 (nothing changes) for a null pointer, a negative or non-finite pace
 * or chunk sizes out of range. */
int32_t NETSDK_CALL NETCTL_SetDelivery(const NetDeliverySettings* settings);
/* Copies the settings in force; 1, or 0 for a null pointer. */
int32_t NETSDK_CALL NETCTL_GetDelivery(NetDeliverySettings* settings);

#define NETCTL_STREAM_LIVE          1
#define NETCTL_STREAM_PLAYBACK      2
#define NETCTL_STREAM_DOWNLOAD      3   /* streamed download (ordinal 25) */
#define NETCTL_STREAM_FILE_DOWNLOAD 4   /* library-side download (ordinal 30) */

typedef struct NetStreamState {
    int32_t  kind;           /* NETCTL_STREAM_* */
    int32_t  login;
    int32_t  channel;
    int32_t  paused;         /* 1 from command 0 until command 1 */
    int32_t  speedExponent;  /* timed speed 2^speedExponent, -4..4 (commands 3, 4) */
    int32_t  fullSpeed;      /* delivers at deliveryRate (download after 3/3; always for 30) */
    int32_t  ended;          /* everything delivered (never for live) */
    int32_t  failed;         /* library-side download: the file could not be written */
    uint64_t total;          /* bytes of the playback or download (UINT64_MAX for live) */
    uint64_t delivered;      /* stream offset reached (after a seek: from there) */
} NetStreamState;

/* 1 with the state of a simulated stream (started by the simulation, not by
 * a script, and not stopped), else 0. The state may lag one chunk. */
int32_t NETSDK_CALL NETCTL_StreamState(int32_t stream, NetStreamState* state);

/* Stream handles of simulated starts: with `reuse` nonzero each start takes
 * the lowest handle that no stream holds (a stopped stream's handle is free
 * once its stop has returned), as some device libraries do; with 0 (the
 * default, and after NETCTL_Reset) handles count up and are not issued again
 * until NETCTL_Reset. The device file's "reuseHandles" sets the same. Login
 * handles are never reused. May be called from inside callbacks. */
void NETSDK_CALL NETCTL_SetHandleReuse(int32_t reuse);

/* Threads of simulated streams that have not ended. A stopped stream's thread
 * ends once its delivery in progress has returned. */
int32_t NETSDK_CALL NETCTL_SimulatedStreams(void);

/* Disconnects the simulated device at address and port, as a network failure
 * would: each login to it stops being served (its simulated streams stop
 * delivering; later stream starts and file searches with it fail with 0;
 * stopping its streams and logging out still succeed), and the callback of
 * NETSDK_Init is called once per login with (login, address, port) from
 * lane 0. Log-ins made afterwards are served again. Returns the number of
 * logins disconnected. */
int32_t NETSDK_CALL NETCTL_DisconnectDevice(const char* address, int32_t port);

/* ---- Observing waits -------------------------------------------------- */

/* Number of calls (stream stops, log-outs, clean-ups) now waiting for
 * deliveries in progress to return. */
int32_t NETSDK_CALL NETCTL_WaitingCalls(void);

#ifdef __cplusplus
}
#endif

#endif /* NETSDK_CONTROL_H */
