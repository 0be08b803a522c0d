// The RIFF/AVI layer behind the platform seam: the operations of the AVI file
// library that the AVI writer uses, writing only. Results are 0 or an
// AVIERR_* code (AviErrors.h). A Windows build can put the AVI file library
// itself behind these names.
//
// A file is created with AVIFileOpenA, streams with AVIFileCreateStreamW
// (numbered in creation order); every AVIStreamWrite appends one chunk to
// the movi list, so chunks lie in call order. Releasing the file and all its
// streams (in any order) completes the file on disk.
#pragma once

#include "AviErrors.h"
#include "AviRecords.h"
#include "AviWriteOptions.h"

#include <cstdint>

namespace platform::avi {

class AviFile;
class AviStream;
using PAVIFILE = AviFile*;
using PAVISTREAM = AviStream*;

// Nothing to prepare here; kept for the callers' sake.
void AVIFileInit();

// Creates `name` (replacing an existing file) for writing. `mode` must be
// OF_CREATE | OF_WRITE; `handler` must be null. AVIERR_FILEOPEN when the
// file cannot be created.
int32_t AVIFileOpenA(PAVIFILE* file, const char* name, uint32_t mode, const void* handler);
// The same with the layout and refresh options given.
int32_t AviFileOpenWithOptions(PAVIFILE* file, const char* name, uint32_t mode, const AviWriteOptions& options);

// Adds a stream described by `info`. At most four streams per file.
int32_t AVIFileCreateStreamW(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOW* info);

// Sets the stream's format (at most 256 bytes), stored as strf. Only at
// position 0 and before the stream's first chunk.
int32_t AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size);

// Appends `buffer` as one chunk of the stream with an index entry carrying
// `flags` (AVIIF_KEYFRAME or 0). The chunk always goes at the stream's end:
// `start` and `samples` are not looked at. A stream with a sample size takes
// whole samples only. AVIERR_FILEWRITE when the disk refused the chunk: it
// is not stored, and everything stored before stays.
int32_t AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* buffer, int32_t bytes,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);

// Whether the latest AVIERR_FILEWRITE of the stream's file came from a full
// disk.
bool AVIStreamDiskFull(PAVISTREAM stream);

// Release a stream, or the file handle; each returns the references left to
// the file (0: it is complete and closed). A released handle must not be used
// again.
uint32_t AVIStreamRelease(PAVISTREAM stream);
uint32_t AVIFileRelease(PAVIFILE file);

}  // namespace platform::avi
