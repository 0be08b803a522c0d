// Runs the built pexa binary as a separate program and collects its exit
// code and output.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <functional>

namespace pexatest {

struct PexaResult {
    int exitCode = -1;
    bool finished = false;  // false: killed after the time limit
    QByteArray out;
    QByteArray err;
};

// The environment pexa runs in: the caller's, with a fixed time zone and
// locale so that printed times and texts do not depend on the machine.
QProcessEnvironment DefaultEnvironment();

// DefaultEnvironment with the simulation hook preloaded (see
// SimulationHook.cpp) and one of its settings.
QProcessEnvironment HookedEnvironment(const QString& setting, const QString& value);

// Runs pexa with `arguments`; waits for it to end (at most a generous limit).
PexaResult RunPexa(const QStringList& arguments, const QProcessEnvironment& environment = DefaultEnvironment());

// Runs pexa with its standard output going to the file `outputPath` (a
// terminal's device, for example); `out` stays empty.
PexaResult RunPexaWithOutputTo(const QStringList& arguments, const QString& outputPath,
                               const QProcessEnvironment& environment = DefaultEnvironment());

// Runs pexa and sends it `signal` (SIGINT: Ctrl-C) once `ready` holds for the
// standard error received so far.
PexaResult RunPexaAndInterrupt(const QStringList& arguments, const std::function<bool(const QByteArray&)>& ready,
                               const QProcessEnvironment& environment = DefaultEnvironment(), int signal = SIGINT);

}  // namespace pexatest
