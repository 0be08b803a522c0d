// File names for the wide Win32 file calls. A client's name (ANSI code page)
// becomes UTF-16 in the extended-length form (\\?\), so that no MAX_PATH
// limit applies. In that form Windows takes every name literally: "NUL.avi"
// would be a real file and a trailing dot or space would stay in the name,
// so such names are refused first, as the unprefixed form would have turned
// them into a device or into another file.
#pragma once

#include <string>

namespace platform {

// Whether a part of `path` is a name Windows reserves for a device (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, in any case, with or without an extension
// or trailing spaces), or ends with a dot or a space. "." and ".." are
// neither. A name in the device form ("\\.\NUL") names a device on purpose
// and has none.
bool HasReservedPart(const std::wstring& path);

// `path` made absolute against the current directory (also "C:name" and
// "\name"), with '\' between its parts and without "." or "..", prefixed with
// "\\?\" ("\\?\UNC\" for "\\server\share"). A name already in the "\\?\"
// or "\\.\" form is kept as it is. Empty when it cannot be resolved.
std::wstring ExtendedPath(const std::wstring& path);

// The client's name ready for a wide file call: ExtendedPath of its UTF-16
// form. Empty, with the thread's last error set to ERROR_INVALID_NAME, for a
// null or empty name or one with a reserved part.
std::wstring FileCallPath(const char* ansiPath);

}  // namespace platform
