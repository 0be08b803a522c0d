/*
 * libNetSDK.so: the network device library.
 *
 * Talks to (simulated) network video devices and delivers their data on the
 * library's own threads. Every callback gets the user value it was registered
 * with. Handles are signed 32-bit; a login succeeds with a handle > 0, stream
 * starts fail with 0 or -10000.
 *
 * Callback rules:
 * - Inside any callback any function of this library may be called; such a
 *   call does not wait for the delivery it is made from.
 * - Elsewhere, NETSDK_StopLive, NETSDK_DelLiveDataCallback and
 *   NETSDK_StopPlayBack return only after the stream's deliveries in progress
 *   have returned, and none starts afterwards; NETSDK_Logout does the same for
 *   the login's messages, NETSDK_Cleanup for every callback.
 *
 * Playback commands (NETSDK_PlayBackControl): 0 pause, 1 resume, 2 seek to the
 * given second from the playback's start, 3 faster (2^value times), 4 slower
 * (1/2^value). A download sent command 3 with value 3 runs as fast as the
 * library is configured to deliver it.
 *
 * Stream data: chunks of any size, frames split anywhere, in the device
 * stream format (StreamReaderModule.h), each with a data type
 * (NETSDK_DATA_*). Position reports (NetStreamPosCallback) give the byte size
 * of the whole playback or download as total and the stream offset reached
 * as done. At the end of a recording the stream stops delivering; it stays
 * open until it is stopped. Which commands apply to which stream, and the
 * simulated devices' behaviour in full: netsdk/DEVICES.md.
 */
#ifndef NETSDK_H
#define NETSDK_H

/* The calling convention of every entry and callback of both headers. */
#ifndef NETSDK_CALL
#if defined(_WIN32)
#define NETSDK_CALL __cdecl
#else
#define NETSDK_CALL
#endif
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define NETSDK_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#include <stdbool.h>
#define NETSDK_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* ---- Values ----------------------------------------------------------- */

#define NETSDK_DATA_SYSTEM_HEADER 1  /* stream header / system data (the simulated devices send none) */
#define NETSDK_DATA_STREAM        2  /* stream data: frames in the device stream format */

#define NETSDK_DEVICE_BUSY (-10000)  /* a stream start refused: no more streams can run */

/* `done` of NetDownloadPosCallback when the file could not be written; the
 * download then stops writing and the file is closed. */
#define NETSDK_PROGRESS_WRITE_FAILED (-2)

/* ---- Records ---------------------------------------------------------- */

/* Device information filled by NETSDK_Login (400 bytes). */
typedef struct NetDeviceInfo {
    uint8_t  reserved0[288];
    int32_t  channelCount;      /* 288 */
    int32_t  reserved292;
    int32_t  alarmInCount;      /* 296 */
    int32_t  alarmOutCount;     /* 300 */
    int32_t  diskCount;         /* 304 */
    int32_t  reserved308[2];
    int32_t  videoChannelCount; /* 316 */
    int32_t  reserved320;
    int32_t  ipChannelCount;    /* 324 */
    int32_t  reserved328;
    int32_t  deviceKind;        /* 332: 0..3 known kinds */
    uint8_t  reserved336[64];
} NetDeviceInfo;

/* Device message record handed to NetMessageCallback (9 bytes used). */
typedef struct NetAlarmInfo {
    int32_t channel;            /* 0: 0..31 */
    int32_t kind;               /* 4: event kind */
    uint8_t status;             /* 8 */
    uint8_t reserved9[3];
} NetAlarmInfo;

/* Live stream request of NETSDK_StartLive (20 bytes). */
typedef struct LiveClientInfo {
    int32_t channel;            /* 0 */
    int32_t streamSelector;     /* 4: 0 main, 1 sub stream */
    int32_t reserved[3];        /* 8 */
} LiveClientInfo;

/* Broken-down local time of a search condition (24 bytes). */
typedef struct NetTime {
    int32_t year, month, day, hour, minute, second;
} NetTime;

/* Broken-down local time inside a file record (32 bytes). */
typedef struct NetFileTime {
    int32_t year, month, day;
    int32_t reserved12;
    int32_t hour, minute, second;
    int32_t reserved28;
} NetFileTime;

/* File search and time-span playback condition (92 bytes). */
typedef struct NetFindCondition {
    int32_t channel;            /* 0 */
    int32_t recordType;         /* 4 */
    NetTime startTime;          /* 8 */
    NetTime endTime;            /* 32 */
    uint8_t reserved56[32];     /* 56 */
    int32_t reservedTail;       /* 88 */
} NetFindCondition;

/* One recording file (184 bytes). */
typedef struct NetFileRecord {
    int32_t     channel;        /* 0 */
    int32_t     fileSizeKB;     /* 4 */
    char        fileName[108];  /* 8 */
    NetFileTime startTime;      /* 116 */
    NetFileTime endTime;        /* 148 */
    int32_t     reservedTail;   /* 180 */
} NetFileRecord;

/* Network settings of a device (command 20; device search answer), 144 bytes.
 * Addresses in network byte order. */
typedef struct NetIpConfig {
    uint8_t  reserved0[64];
    uint8_t  addressA[4];       /* 64 */
    uint8_t  addressB[4];       /* 68 */
    uint8_t  addressC[4];       /* 72 */
    uint8_t  reserved76[4];
    int32_t  value80;           /* 80 */
    uint8_t  reserved84[4];
    int32_t  value88;           /* 88 */
    uint8_t  reserved92[17];
    char     text[32];          /* 109 */
    uint8_t  reserved141[3];
} NetIpConfig;

/* A chunk of a streamed download (NetStreamRecordCallback). */
typedef struct StreamDataChunk {
    int32_t        dataType;
    const uint8_t* data;
    uint32_t       length;
} StreamDataChunk;

NETSDK_STATIC_ASSERT(sizeof(NetDeviceInfo) == 400, "NetDeviceInfo is 400 bytes");
NETSDK_STATIC_ASSERT(offsetof(NetDeviceInfo, channelCount) == 288, "word 288");
NETSDK_STATIC_ASSERT(offsetof(NetDeviceInfo, alarmInCount) == 296, "word 296");
NETSDK_STATIC_ASSERT(offsetof(NetDeviceInfo, alarmOutCount) == 300, "word 300");
NETSDK_STATIC_ASSERT(offsetof(NetDeviceInfo, diskCount) == 304, "word 304");
NETSDK_STATIC_ASSERT(offsetof(NetDeviceInfo, videoChannelCount) == 316, "word 316");
NETSDK_STATIC_ASSERT(offsetof(NetDeviceInfo, ipChannelCount) == 324, "word 324");
NETSDK_STATIC_ASSERT(offsetof(NetDeviceInfo, deviceKind) == 332, "word 332");
NETSDK_STATIC_ASSERT(offsetof(NetAlarmInfo, status) == 8, "status at 8");
NETSDK_STATIC_ASSERT(sizeof(LiveClientInfo) == 20, "LiveClientInfo is 20 bytes");
NETSDK_STATIC_ASSERT(sizeof(NetTime) == 24, "NetTime is 24 bytes");
NETSDK_STATIC_ASSERT(sizeof(NetFileTime) == 32, "NetFileTime is 32 bytes");
NETSDK_STATIC_ASSERT(offsetof(NetFileTime, hour) == 16, "NetFileTime.hour at 16");
NETSDK_STATIC_ASSERT(sizeof(NetFindCondition) == 92, "NetFindCondition is 92 bytes");
NETSDK_STATIC_ASSERT(offsetof(NetFindCondition, endTime) == 32, "endTime at 32");
NETSDK_STATIC_ASSERT(offsetof(NetFindCondition, reservedTail) == 88, "reservedTail at 88");
NETSDK_STATIC_ASSERT(sizeof(NetFileRecord) == 184, "NetFileRecord is 184 bytes");
NETSDK_STATIC_ASSERT(offsetof(NetFileRecord, startTime) == 116, "startTime at 116");
NETSDK_STATIC_ASSERT(offsetof(NetFileRecord, endTime) == 148, "endTime at 148");
NETSDK_STATIC_ASSERT(offsetof(NetFileRecord, reservedTail) == 180, "reservedTail at 180");
NETSDK_STATIC_ASSERT(sizeof(NetIpConfig) == 144, "NetIpConfig is 144 bytes");
NETSDK_STATIC_ASSERT(offsetof(NetIpConfig, value80) == 80, "value80 at 80");
NETSDK_STATIC_ASSERT(offsetof(NetIpConfig, value88) == 88, "value88 at 88");
NETSDK_STATIC_ASSERT(offsetof(NetIpConfig, text) == 109, "text at 109");
NETSDK_STATIC_ASSERT(offsetof(StreamDataChunk, dataType) == 0, "dataType at 0");
#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit targets: the offsets every consumer was built against. */
NETSDK_STATIC_ASSERT(offsetof(StreamDataChunk, data) == 4, "data at 4 (32-bit)");
NETSDK_STATIC_ASSERT(offsetof(StreamDataChunk, length) == 8, "length at 8 (32-bit)");
NETSDK_STATIC_ASSERT(sizeof(StreamDataChunk) == 12, "StreamDataChunk is 12 bytes (32-bit)");
#else
NETSDK_STATIC_ASSERT(offsetof(StreamDataChunk, data) == 8, "data at 8");
NETSDK_STATIC_ASSERT(offsetof(StreamDataChunk, length) == 16, "length at 16");
NETSDK_STATIC_ASSERT(sizeof(StreamDataChunk) == 24, "StreamDataChunk is 24 bytes");
#endif

/* ---- Callbacks -------------------------------------------------------- */

typedef void    (NETSDK_CALL *NetDisconnectCallback)(int32_t login, const char* address, int32_t port, void* user);
typedef bool    (NETSDK_CALL *NetMessageCallback)(int32_t login, const char* record, uint32_t length, void* user);
typedef int32_t (NETSDK_CALL *NetStreamDataCallback)(int32_t stream, int32_t dataType, const uint8_t* data,
                                         uint32_t length, void* user);
typedef int32_t (NETSDK_CALL *NetStreamRecordCallback)(int32_t stream, const StreamDataChunk* chunk, void* user);
typedef int32_t (NETSDK_CALL *NetStreamPosCallback)(int32_t stream, uint32_t total, uint32_t done, void* user);
typedef void    (NETSDK_CALL *NetDownloadPosCallback)(int32_t stream, uint32_t total, int32_t done, void* user);

/* ---- Operations (the number is the ordinal) --------------------------- */

int32_t NETSDK_CALL NETSDK_Init(NetDisconnectCallback cb, void* user);                                    /* 1 */
void NETSDK_CALL NETSDK_Cleanup(void);                                                                  /* 2 */
int32_t NETSDK_CALL NETSDK_SetConnectTime(int32_t waitMs, int32_t tries);                                  /* 4 */
int32_t NETSDK_CALL NETSDK_Login(const char* address, uint16_t port, const char* user, const char* password,
                     void* deviceInfo, int32_t reserved, int32_t* error);                      /* 6 */
int32_t NETSDK_CALL NETSDK_Logout(int32_t login);                                                          /* 7 */
int32_t NETSDK_CALL NETSDK_SetMessageCallback(NetMessageCallback cb, void* user);                          /* 8 */
int32_t NETSDK_CALL NETSDK_StartMessageChannel(int32_t login);                                             /* 9 */
int32_t NETSDK_CALL NETSDK_StopMessageChannel(int32_t login);                                              /* 10 */
int32_t NETSDK_CALL NETSDK_GetConfig(int32_t login, int32_t command, int32_t channel, void* buffer,
                         uint32_t size, int32_t* returned, int32_t timeoutMs);                 /* 11 */
int32_t NETSDK_CALL NETSDK_SetConfig(int32_t login, int32_t command, int32_t channel, const void* buffer,
                         uint32_t size, int32_t timeoutMs);                                    /* 12 */
int32_t NETSDK_CALL NETSDK_StartLive(int32_t login, const void* liveClientInfo);                           /* 15 */
int32_t NETSDK_CALL NETSDK_StopLive(int32_t stream, int32_t reserved);                                     /* 16 */
int32_t NETSDK_CALL NETSDK_SetLiveDataCallback(int32_t stream, NetStreamDataCallback cb, void* user);      /* 18 */
int32_t NETSDK_CALL NETSDK_DelLiveDataCallback(int32_t stream, NetStreamDataCallback cb, void* user);      /* 20 */
int32_t NETSDK_CALL NETSDK_FindFile(int32_t login, const void* condition, void* files, int32_t capacity,
                        int32_t* found, int32_t waitMs);                                       /* 22 */
int32_t NETSDK_CALL NETSDK_PlayBackByFile(int32_t login, const void* fileRecord, NetStreamPosCallback onPos,
                              NetStreamDataCallback onData, void* user);                       /* 24 */
int32_t NETSDK_CALL NETSDK_DownloadByFileStream(int32_t login, const void* fileRecord,
                                    NetStreamPosCallback onPos, NetStreamRecordCallback onData,
                                    void* user);                                               /* 25 */
int32_t NETSDK_CALL NETSDK_PlayBackByTime(int32_t login, const void* condition, NetStreamDataCallback onData,
                              void* dataUser, NetStreamPosCallback onPos, void* posUser);      /* 27 */
int32_t NETSDK_CALL NETSDK_StopPlayBack(int32_t stream);                                                   /* 28 */
int32_t NETSDK_CALL NETSDK_PlayBackControl(int32_t stream, int32_t command, int32_t value);                /* 29 */
int32_t NETSDK_CALL NETSDK_DownloadByFile(int32_t login, const void* fileRecord, const char* fileName,
                              NetDownloadPosCallback cb, void* user);                          /* 30 */
int32_t NETSDK_CALL NETSDK_PTZControl(int32_t login, int32_t channel, int32_t command, int32_t value1,
                          int32_t value2, int32_t value3, int32_t stop);                       /* 38 */
int32_t NETSDK_CALL NETSDK_SearchDevice(char* buffer, int32_t size, int32_t* bytes, int32_t searchTime);   /* 40 */

#ifdef __cplusplus
}
#endif

#endif /* NETSDK_H */
