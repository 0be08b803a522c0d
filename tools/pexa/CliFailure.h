// A failure that ends the command with an exit code and a message for the
// user. Thrown inside the client's own code only, never through a callback
// of the adapter.
#pragma once

#include "ExitCode.h"

#include <stdexcept>
#include <string>

class CliFailure : public std::runtime_error {
public:
    CliFailure(ExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    ExitCode Code() const { return m_code; }

private:
    ExitCode m_code;
};
