// The current-directory lock. Loading the parser module makes the module's
// folder the process's current directory for the length of the load
// (ParserModuleLoader); a file or folder name of ours that is relative would
// then be resolved against that folder. The loader holds this lock from
// reading the current directory until it has restored it, and the adapter
// resolves every name of its own that may be relative under it (FileIo,
// ParentDirectories, the AVI layer's file calls; on Windows ExtendedPath), so
// no such name is ever resolved against the module's folder.
//
// Under it only the load or the resolution itself runs (on POSIX the
// folder's creation too): no client code, no callback, no other lock of
// ours, and no open that can wait for a reader (a relative file is opened
// outside it, against the directory taken under it). Not recursive. The
// process-exit path (DllMain) never takes it: it resolves no name.
#pragma once

namespace platform {

class CurrentDirectoryLock {
public:
    CurrentDirectoryLock();
    ~CurrentDirectoryLock();
    CurrentDirectoryLock(const CurrentDirectoryLock&) = delete;
    CurrentDirectoryLock& operator=(const CurrentDirectoryLock&) = delete;

    // Tests only: how many threads are waiting to take the lock now.
    static int WaitingForTesting();
};

}  // namespace platform
