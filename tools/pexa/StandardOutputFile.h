// Standard output as a file name the adapter opens and writes the plain
// stream into (download FILE "-"). On Linux the name is /dev/stdout. Windows
// has no such name: there pexa makes a named pipe that only the current user
// may open, gives its name to the adapter, and a thread copies what arrives
// through it to standard output, byte for byte, until the writer closes it.
// When standard output stops taking data (its reader has gone), the pipe is
// closed, so that the writer's next write fails as a write into a pipe
// whose reader has gone does on Linux.
#pragma once

#include <memory>
#include <string>

class StandardOutputFile {
public:
    // Throws CliFailure (unwritable target) when the pipe cannot be made.
    StandardOutputFile();
    StandardOutputFile(const StandardOutputFile&) = delete;
    StandardOutputFile& operator=(const StandardOutputFile&) = delete;
    ~StandardOutputFile();

    const std::string& Name() const { return m_name; }
    // After the writer has closed the file (or never opened it): waits until
    // what it wrote has reached standard output, 10 seconds at most once
    // standard output stops taking data. Called again, it does nothing.
    void Finish();

private:
    struct Relay;
    std::unique_ptr<Relay> m_relay;
    std::string m_name;
};
