/*
 * Checks the arguments of the plain function calls and hands the work to AviFile. Stream calls
 * find their file through the stream itself, so one handle is enough. The open and create calls
 * clear the caller's handle before their other checks, so a rejected argument leaves null there,
 * not an old pointer.
 */
#include "AviFileApi.h"

#include "AviFile.h"
#include "AviStream.h"

#include "platform/FileIo.h"

namespace platform::avi {

void AVIFileInit() {}

int32_t AVIFileOpenA(PAVIFILE* file, const char* name, uint32_t mode, const void* handler)
{
    if (handler != nullptr) {
        if (file != nullptr)
            *file = nullptr;
        return AVIERR_UNSUPPORTED;
    }
    return AviFileOpenWithOptions(file, name, mode, AviWriteOptions{});
}

int32_t AviFileOpenWithOptions(PAVIFILE* file, const char* name, uint32_t mode, const AviWriteOptions& options)
{
    if (file == nullptr)
        return AVIERR_BADPARAM;
    *file = nullptr;
    if (mode != (OF_CREATE | OF_WRITE))
        return AVIERR_BADFLAGS;
    return AviFile::Create(name, options, file);
}

int32_t AVIFileCreateStreamW(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOW* info)
{
    if (stream == nullptr)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (file == nullptr)
        return AVIERR_BADHANDLE;
    if (info == nullptr)
        return AVIERR_BADPARAM;
    return file->CreateStream(*info, stream);
}

int32_t AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size)
{
    if (stream == nullptr)
        return AVIERR_BADHANDLE;
    return stream->File().SetFormat(*stream, position, format, size);
}

int32_t AVIStreamWrite(PAVISTREAM stream, int32_t /*start*/, int32_t /*samples*/, const void* buffer, int32_t bytes,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten)
{
    if (stream == nullptr)
        return AVIERR_BADHANDLE;
    // Both output counts follow from this one result, so a refused chunk reports 0 samples and 0
    // bytes.
    const int32_t result = stream->File().Write(*stream, buffer, bytes, flags);
    const bool stored = result == AVIERR_OK;
    const uint32_t sampleSize = stream->Info().dwSampleSize;
    // Without a sample size a chunk counts as one sample; otherwise 4096 bytes at sample size 4
    // give 1024.
    if (samplesWritten != nullptr)
        *samplesWritten = !stored ? 0 : sampleSize == 0 ? 1 : int32_t(uint32_t(bytes) / sampleSize);
    if (bytesWritten != nullptr)
        *bytesWritten = stored ? bytes : 0;
    return result;
}

bool AVIStreamDiskFull(PAVISTREAM stream)
{
    return stream != nullptr && FileIo::IsDiskFull(stream->File().LastError());
}

uint32_t AVIStreamRelease(PAVISTREAM stream)
{
    // The last release deletes the AviFile, so neither it nor the stream may be touched after this
    // call.
    return stream != nullptr ? stream->File().ReleaseStream(*stream) : 0;
}

uint32_t AVIFileRelease(PAVIFILE file)
{
    return file != nullptr ? file->ReleaseFile() : 0;
}

}  // namespace platform::avi
