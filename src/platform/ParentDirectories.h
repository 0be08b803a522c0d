// Makes the folders a client's file name lies in, so that the file can be
// created there.
#pragma once

namespace platform {

// Creates the directory part of `fileName` (up to its last separator: '/',
// on Windows also '\') with every missing parent. Does nothing for a name
// without a directory part; a failure shows when the file is opened.
void CreateParentDirectories(const char* fileName);

}  // namespace platform
