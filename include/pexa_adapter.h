/*
 * Client interface of the device adapter library (libPexaAdapter.so).
 *
 * A video-management client loads the library and drives network video
 * recorders and cameras through the 26 functions below. Every function has C
 * linkage and the platform's default C calling convention; the number after
 * each declaration is its ordinal.
 *
 * Threads and lifetimes
 * ---------------------
 * - Call Pexa_InitSDK once before anything else and let it return before other
 *   threads call in; call Pexa_UnInitSDK last.
 * - Exports run on the calling thread. Client callbacks run on threads of the
 *   network library, except RecordQueryCallback, which runs on the adapter's
 *   record-search thread. Memory handed to a callback is the adapter's and is
 *   valid only during the call.
 * - No lock of the adapter is held while a client callback runs: a callback may
 *   call any export, including the stop functions, Pexa_Logout and
 *   Pexa_UnInitSDK. A stop called from inside any client callback does not
 *   wait for other running callbacks; called elsewhere it returns only once no
 *   callback of that stream runs, and none starts afterwards.
 * - Pexa_UnInitSDK and Pexa_Logout called from inside a client callback return
 *   also while further data of the same or another stream is arriving: that
 *   data is not waited for but kept, and frames of a download still reach its
 *   file, which is closed once the callback (and the delivery it runs in) has
 *   returned. No client callback starts after Pexa_UnInitSDK has returned;
 *   when it was called from inside a callback, that callback alone is still
 *   running.
 * - After Pexa_UnInitSDK returns (when not called from inside a callback), no
 *   client callback of any kind runs or starts.
 * - A stream handle that the network library issues again after a stop
 *   belongs to the new stream: once the library has let the stopped stream
 *   go, none of its callbacks is called with the new stream's data.
 *
 * Failures are reported only through results: there is no error text and no
 * thread-local error state. docs/api.md describes every export, its results,
 * and the configuration types, PTZ codes and message codes a client can use.
 *
 * Device text
 * -----------
 * Channel names arrive as UTF-8, converted from the character set of the
 * process's LC_CTYPE locale, or from the one the environment variable
 * PEXA_DEVICE_CHARSET names (an iconv name such as GBK, or a Windows code-page
 * number such as 936); the variable is read once per process, and an unknown
 * name leaves the locale's character set.
 */
#ifndef PEXA_ADAPTER_H
#define PEXA_ADAPTER_H

/* The calling convention of every entry and callback, in one place. */
#ifndef PEXA_CALL
#if defined(_WIN32)
#define PEXA_CALL __cdecl
#else
#define PEXA_CALL
#endif
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ---------------------------------------------------------- */

/* Filled by a successful Pexa_LoginDevice; offset 24 is never written. */
typedef struct LoginInfo {
    int32_t channelTotal;     /* 0  */
    int32_t alarmInputs;      /* 4  */
    int32_t alarmOutputs;     /* 8  */
    int32_t videoChannels;    /* 12 */
    int32_t ipChannels;       /* 16 */
    int32_t diskCount;        /* 20 */
    int32_t reserved24;       /* 24 */
    int32_t deviceType;       /* 28 */
} LoginInfo;

/* Request of Pexa_QueryRecrodFile (296 bytes). */
typedef struct RecordQuery {
    uint8_t  reserved0[8];
    int32_t  loginHandle;     /* 8  */
    int32_t  deviceTag;       /* 12 */
    int32_t  channel;         /* 16 */
    uint32_t startTime;       /* 20: seconds since 1970-01-01 UTC */
    uint32_t endTime;         /* 24 */
    int32_t  recordType;      /* 28 */
    int32_t  maxCount;        /* 32 */
    uint8_t  reserved36[260];
} RecordQuery;

/* One recording, as search results report it (552 bytes). */
typedef struct RecordFileInfo {
    int32_t  deviceTag;       /* 0 */
    uint8_t  reserved4;       /* 4 */
    uint8_t  directDownload;  /* 5: nonzero selects the library-side download */
    uint8_t  recordType;      /* 6 */
    uint8_t  channel;         /* 7 */
    uint8_t  reserved8[4];    /* 8 */
    uint32_t startTime;       /* 12 */
    uint32_t endTime;         /* 16 */
    char     fileName[256];   /* 20: bytes 0..107 the device's name, rest 0 */
    int32_t  fileSizeKB;      /* 276 */
    uint8_t  reserved280[272];
} RecordFileInfo;

/* Configuration type 1: 32 consecutive entries. */
typedef struct ChannelNameEntry {
    int32_t index;            /* 0 */
    char    name[128];        /* 4: UTF-8, NUL-terminated */
} ChannelNameEntry;

/* Configuration type 2. */
typedef struct AudioFormatInfo {
    int32_t values[4];        /* 1, 2, 16, 8000 */
} AudioFormatInfo;

/* Configuration type 22 (bytes 0..107 are used). */
typedef struct DeviceNetConfig {
    char    addressA[20];     /* 0: dotted quad */
    char    addressB[20];     /* 20 */
    char    addressC[20];     /* 40 */
    char    text[32];         /* 60 */
    int32_t value92;          /* 92 */
    int32_t value96;          /* 96 */
    int32_t value100;         /* 100: 1 when read */
    uint8_t flags[4];         /* 104 */
} DeviceNetConfig;

/* One device found by Pexa_SearchDevice (116 bytes; the array holds 100). */
typedef struct FoundDeviceInfo {
    char    address[32];      /* 0 */
    char    address2[32];     /* 32 */
    int32_t value64;          /* 64 */
    char    text[32];         /* 68 */
    uint8_t reserved100[8];   /* 100: never written */
    int32_t one;              /* 108: always 1 */
    int32_t adapterId;        /* 112: the value given to Pexa_InitSDK */
} FoundDeviceInfo;

/* Pan/tilt/zoom parameters (21 bytes used, 24 declared). */
typedef struct PtzParams {
    int32_t value1;           /* 0 */
    int32_t value2;           /* 4 */
    int32_t value3;           /* 8 */
    uint8_t reserved12[8];    /* 12 */
    uint8_t stop;             /* 20 */
    uint8_t reserved21[3];
} PtzParams;

/* ---- Callbacks -------------------------------------------------------- */

/*
 * Frame data of a live view or playback: for every frame two calls, first its
 * 16-byte (I frame) or 8-byte (P frame, audio) header block, then its payload.
 * Called on the network library's delivering thread; calls of one stream are
 * serialised. After the stream's stop function returns, no call runs or starts.
 * A frame's two calls go together: a stop from another thread does not come
 * between them (one made inside the header call does: no payload call then).
 */
typedef void (PEXA_CALL *StreamDataCallback)(int32_t stream, int32_t dataType, const uint8_t* data,
                                   uint32_t length, void* user);

/*
 * Download progress: position in bytes (0..total), -2 when the disk is full,
 * -1 when the download has stalled for more than 30 seconds. Called on the
 * network library's delivering thread, or on the download's watchdog thread
 * for the stall report; serialised per stream. After Pexa_StopDownLoad returns,
 * no call runs or starts. When the file cannot take the last frames at the
 * stop (a plain file's buffered frames), -2 is reported once more on the
 * thread calling the stop (or Pexa_UnInitSDK), before it returns. A stop made
 * inside this callback returns at once; the frames of the chunk being
 * delivered still reach the file, which is closed when that delivery returns
 * (a failure then is not reported). A library-side download reports from the
 * network library's own threads with its own values.
 *
 * Recordings of 2 GiB or more: total and position are counted in 64 bits
 * and reported as their low 32 bits (the position read as unsigned), so past
 * 2 GiB the position is negative as a signed value and past 4 GiB both wrap.
 * Low bits that would read as -1 or -2 are reported as 0xFFFFFFFD (-3), for
 * the total too, so a position that has reached the total still equals it.
 * Below 2 GiB every value is the plain count. A client that knows the
 * recording's size (fileSizeKB * 1024) unwraps them:
 *   total64    = the value with the reported low 32 bits nearest to the size;
 *   position64 = the smallest value not below the previous position64 with
 *                the reported low 32 bits (positions never go back, and grow
 *                by less than 4 GiB between two reports);
 * the download has reached its end when position64 >= total64. The network
 * library's own reports of a library-side download follow the same rule.
 */
typedef void (PEXA_CALL *StreamPosCallback)(int32_t stream, uint32_t total, int32_t position, void* user);

/*
 * Result of one accepted record search, on the adapter's record-search
 * thread: (array, count >= 0) or (NULL, -1) on failure. The array is valid only
 * during the call. Pexa_UnInitSDK waits for a running report to return.
 */
typedef void (PEXA_CALL *RecordQueryCallback)(const RecordFileInfo* files, int32_t count, void* user);

/*
 * Device message (kind 0): the 32 status bytes of the affected group, on the
 * network library's message thread. After Pexa_SetMessageCallback replaces it
 * (outside a callback), the old callback is not called again.
 */
typedef void (PEXA_CALL *DeviceMessageCallback)(int32_t login, int32_t code, const uint8_t* status,
                                      int32_t length, void* user);

/*
 * Disconnection notice (kind 3): the network library's three values, on its
 * own thread. Same replacement rule as DeviceMessageCallback.
 */
typedef void (PEXA_CALL *DisconnectCallback)(int32_t login, const char* address, int32_t port, void* user);

/* ---- Exports ---------------------------------------------------------- */

/*
 * In short (docs/api.md has the details). bool results are nonzero on
 * success; a result handed through from the network library keeps its value.
 * Handles are not checked: the network library answers for unknown ones.
 *
 * Start and stop: Pexa_InitSDK true when the network library was initialised
 * (it reads NETSDK_DEVICE_FILE then); Pexa_UnInitSDK ends every stream and
 * login and waits for a running record-search report.
 * Devices: Pexa_LoginDevice gives a login handle > 0, or the network
 * library's result (<= 0: unknown device or refused log-in alike); Pexa_Logout
 * does not end the device's streams.
 */
uint8_t PEXA_CALL Pexa_InitSDK(int32_t adapterId);                                                     /* 1 */
void PEXA_CALL Pexa_UnInitSDK(void);                                                                /* 2 */
int32_t PEXA_CALL Pexa_LoginDevice(const char* address, int32_t port, const char* user,
                         const char* password, LoginInfo* info, int32_t unused);             /* 3 */
int32_t PEXA_CALL Pexa_Logout(int32_t login);                                                          /* 4 */
/* Live view: a stream handle, or 0; streamArg 2..5 asks for the sub-stream. */
int32_t PEXA_CALL Pexa_StartRealPlay(int32_t login, int32_t channel, int32_t streamArg, int32_t unused,
                           StreamDataCallback data, void* user);                             /* 5 */
uint8_t PEXA_CALL Pexa_StopRealPlay(int32_t stream, int32_t unused1, int32_t unused2);                 /* 6 */
/* Placeholders: 0 or false, nothing else (also 8, 9, 12, 25, 26). */
int32_t PEXA_CALL Pexa_StartTalk(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);  /* 7 */
uint8_t PEXA_CALL Pexa_StopTalk(int32_t unused1, int32_t unused2);                                     /* 8 */
int32_t PEXA_CALL Pexa_SendTalkData(int32_t unused1, int32_t unused2, int32_t unused3);                /* 9 */
/* Configuration: type is a PEXA_CONFIG_ value; timeoutMs 0 means 2,000 ms. */
uint8_t PEXA_CALL Pexa_GetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer,
                          int32_t timeoutMs, int32_t unused, int32_t rawFlag);               /* 10 */
uint8_t PEXA_CALL Pexa_SetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer,
                          int32_t unused);                                                   /* 11 */
uint8_t PEXA_CALL Pexa_MakeKeyFrame(int32_t unused1, int32_t unused2, int32_t unused3);                /* 12 */
/* PTZ: false without a call for a code without a command (docs/api.md). */
uint8_t PEXA_CALL Pexa_SendPtzCtrl(int32_t login, int32_t channel, int32_t code, const PtzParams* params,
                         int32_t unused1, int32_t unused2, int32_t unused3);                 /* 13 */
/* Record search: 0 started (one report follows), -1 while the previous search
 * has not begun its report; one started during that report runs after it. */
int32_t PEXA_CALL Pexa_QueryRecrodFile(const RecordQuery* query, RecordQueryCallback cb, void* user);  /* 14 */
/* Playback and download: a stream handle, or 0 (download: see
 * PEXA_DOWNLOAD_); control code 1 is faster, any other slower; a seek names
 * its target in one value and -1 in the other; each stream ends with its
 * stop function, after which none of its callbacks runs. */
int32_t PEXA_CALL Pexa_PlaybackByRecordFile(int32_t login, int32_t unused, const RecordFileInfo* file,
                                  StreamPosCallback pos, StreamDataCallback data, void* user); /* 15 */
int32_t PEXA_CALL Pexa_DownLoadByRecordFile(int32_t login, int32_t unused, const RecordFileInfo* file,
                                  const char* fileName, StreamPosCallback progress,
                                  void* user);                                               /* 16 */
int32_t PEXA_CALL Pexa_PlaybackByTime(int32_t login, int32_t channel, uint32_t start, uint32_t end,
                            StreamPosCallback pos, StreamDataCallback data, void* user);     /* 17 */
uint8_t PEXA_CALL Pexa_PlaybackControl(int32_t stream, int32_t code, int32_t value);                   /* 18 */
uint8_t PEXA_CALL Pexa_PausePlayback(int32_t stream, int32_t unused1, int32_t unused2,
                           int32_t pauseFlag);                                               /* 19 */
uint8_t PEXA_CALL Pexa_StopPlayback(int32_t stream, int32_t unused1, int32_t unused2);                 /* 20 */
uint8_t PEXA_CALL Pexa_StopDownLoad(int32_t stream, int32_t unused1, int32_t unused2);                 /* 21 */
uint8_t PEXA_CALL Pexa_SeekPlayBack(int32_t stream, int32_t first, int32_t second, int32_t unused1,
                          int32_t unused2);                                                  /* 22 */
/* Network search: room for 100 records; true when a device answered. */
uint8_t PEXA_CALL Pexa_SearchDevice(FoundDeviceInfo* devices, int32_t* count, int32_t searchTime);     /* 23 */
/* Device messages: kind PEXA_CALLBACK_MESSAGE or PEXA_CALLBACK_DISCONNECT, a
 * DeviceMessageCallback or DisconnectCallback passed as void*; null switches
 * the kind off; other kinds are ignored. */
void PEXA_CALL Pexa_SetMessageCallback(int32_t kind, void* callback, void* user);                   /* 24 */
uint8_t PEXA_CALL Pexa_SynDeviceTime(int32_t unused);                                                  /* 25 */
uint8_t PEXA_CALL Pexa_IoControl(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);  /* 26 */

/* Callback kinds of Pexa_SetMessageCallback. */
#define PEXA_CALLBACK_MESSAGE    0
#define PEXA_CALLBACK_DISCONNECT 3

/* Configuration types of Pexa_GetDevConfig (all three) and Pexa_SetDevConfig
 * (PEXA_CONFIG_NETWORK only); any other type gives false. */
#define PEXA_CONFIG_CHANNEL_NAMES 1  /* 32 ChannelNameEntry; with the raw flag the device's
                                        2,048 bytes, and the result is false */
#define PEXA_CONFIG_AUDIO_FORMAT  2  /* AudioFormatInfo, asks no device */
#define PEXA_CONFIG_NETWORK       22 /* DeviceNetConfig */

/* Results of Pexa_DownLoadByRecordFile besides a stream handle (> 0) and the
 * network library's refusals (0, -10000). */
#define PEXA_DOWNLOAD_CANNOT_OPEN    (-1) /* the file cannot be made */
#define PEXA_DOWNLOAD_MODULE_MISSING (-2) /* AVI: no SDK/LUMAR/StreamReaderModule.dll below
                                             the current directory */
/* The first AVI download of the process (a file name containing ".avi"; again
 * after each one that gave PEXA_DOWNLOAD_MODULE_MISSING) loads that module with
 * SDK/LUMAR as the process's current directory, during the start call, and then
 * restores it. The adapter's own files and folders are not affected; a relative
 * name that another thread of the client opens meanwhile, or that a
 * directDownload passes to the network library, is taken against SDK/LUMAR:
 * such opens use absolute names, or wait for that start to return. */

/* Positions of a download's StreamPosCallback besides byte counts. */
#define PEXA_POSITION_STALLED   (-1) /* no data for more than 30 seconds */
#define PEXA_POSITION_DISK_FULL (-2) /* a frame was not written; the download goes on */

#ifdef __cplusplus
} /* extern "C" */
#define PEXA_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define PEXA_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

PEXA_STATIC_ASSERT(sizeof(LoginInfo) == 32, "LoginInfo is 32 bytes");
PEXA_STATIC_ASSERT(offsetof(LoginInfo, deviceType) == 28, "LoginInfo.deviceType at 28");
PEXA_STATIC_ASSERT(sizeof(RecordQuery) == 296, "RecordQuery is 296 bytes");
PEXA_STATIC_ASSERT(offsetof(RecordQuery, loginHandle) == 8, "RecordQuery.loginHandle at 8");
PEXA_STATIC_ASSERT(offsetof(RecordQuery, maxCount) == 32, "RecordQuery.maxCount at 32");
PEXA_STATIC_ASSERT(sizeof(RecordFileInfo) == 552, "RecordFileInfo is 552 bytes");
PEXA_STATIC_ASSERT(offsetof(RecordFileInfo, directDownload) == 5, "directDownload at 5");
PEXA_STATIC_ASSERT(offsetof(RecordFileInfo, channel) == 7, "channel at 7");
PEXA_STATIC_ASSERT(offsetof(RecordFileInfo, startTime) == 12, "startTime at 12");
PEXA_STATIC_ASSERT(offsetof(RecordFileInfo, fileName) == 20, "fileName at 20");
PEXA_STATIC_ASSERT(offsetof(RecordFileInfo, fileSizeKB) == 276, "fileSizeKB at 276");
PEXA_STATIC_ASSERT(sizeof(ChannelNameEntry) == 132, "ChannelNameEntry is 132 bytes");
PEXA_STATIC_ASSERT(sizeof(AudioFormatInfo) == 16, "AudioFormatInfo is 16 bytes");
PEXA_STATIC_ASSERT(sizeof(DeviceNetConfig) == 108, "DeviceNetConfig uses 108 bytes");
PEXA_STATIC_ASSERT(offsetof(DeviceNetConfig, text) == 60, "DeviceNetConfig.text at 60");
PEXA_STATIC_ASSERT(offsetof(DeviceNetConfig, value92) == 92, "DeviceNetConfig.value92 at 92");
PEXA_STATIC_ASSERT(offsetof(DeviceNetConfig, flags) == 104, "DeviceNetConfig.flags at 104");
PEXA_STATIC_ASSERT(sizeof(FoundDeviceInfo) == 116, "FoundDeviceInfo is 116 bytes");
PEXA_STATIC_ASSERT(offsetof(FoundDeviceInfo, value64) == 64, "FoundDeviceInfo.value64 at 64");
PEXA_STATIC_ASSERT(offsetof(FoundDeviceInfo, text) == 68, "FoundDeviceInfo.text at 68");
PEXA_STATIC_ASSERT(offsetof(FoundDeviceInfo, one) == 108, "FoundDeviceInfo.one at 108");
PEXA_STATIC_ASSERT(offsetof(FoundDeviceInfo, adapterId) == 112, "FoundDeviceInfo.adapterId at 112");
PEXA_STATIC_ASSERT(sizeof(PtzParams) == 24, "PtzParams is 24 bytes");
PEXA_STATIC_ASSERT(offsetof(PtzParams, stop) == 20, "PtzParams.stop at 20");

#endif /* PEXA_ADAPTER_H */
