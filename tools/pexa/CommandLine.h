// Parses the command line, runs the chosen command and turns every failure
// into its message and exit code.
#pragma once

#include "ExitCode.h"

#include <QStringList>

ExitCode RunCommandLine(const QStringList& arguments);
