/*
 * Runs pexa as a child process and gathers its exit code and both output streams. Each run passes
 * through Start and then Collect; the interrupting run reads output in between and hands Collect
 * what it already took. A run that outlasts the 120 s deadline is killed and reported as not
 * finished.
 */
#include "PexaProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <signal.h>

namespace pexatest {

namespace {

constexpr int kRunLimitMs = 120000;
constexpr int kPollMs = 50;

// QProcess wants an application object for its notifiers.
void EnsureApplication() {
    // QCoreApplication refers to argc and argv for its whole life, so they are static; the
    // application itself is never deleted.
    static int argc = 1;
    static char name[] = "test_pexa_cli";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

void Start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& environment) {
    EnsureApplication();
    process.setProgram(PEXA_CLI_PATH);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.start();
    process.waitForStarted(kRunLimitMs);
}

PexaResult Collect(QProcess& process, QByteArray out, QByteArray err, const QDeadlineTimer& deadline) {
    PexaResult result;
    result.finished = process.state() == QProcess::NotRunning ||
                      process.waitForFinished(static_cast<int>(deadline.remainingTime()));
    if (!result.finished) {
        process.kill();
        process.waitForFinished(kRunLimitMs);
    }
    // A child ended by a signal counts as a crash and gives -1, so a code such as 130 is seen only
    // when pexa handles the signal and exits itself.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = out + process.readAllStandardOutput();
    result.err = err + process.readAllStandardError();
    return result;
}

}  // namespace

QProcessEnvironment DefaultEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");
    environment.insert("LC_ALL", "C.UTF-8");
    environment.remove("NETSDK_DEVICE_FILE");
    environment.remove("PEXA_PASSWORD");
    return environment;
}

QProcessEnvironment HookedEnvironment(const QString& setting, const QString& value) {
    QProcessEnvironment environment = DefaultEnvironment();
    environment.insert("LD_PRELOAD", PEXA_SIMULATION_HOOK);
    environment.insert(setting, value);
    return environment;
}

PexaResult RunPexa(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    Start(process, arguments, environment);
    return Collect(process, {}, {}, QDeadlineTimer(kRunLimitMs));
}

PexaResult RunPexaWithOutputTo(const QStringList& arguments, const QString& outputPath,
                               const QProcessEnvironment& environment) {
    QProcess process;
    // Append keeps what the target holds; the default mode would empty a file before pexa could
    // look at it.
    process.setStandardOutputFile(outputPath, QIODevice::Append);
    Start(process, arguments, environment);
    return Collect(process, {}, {}, QDeadlineTimer(kRunLimitMs));
}

PexaResult RunPexaAndInterrupt(const QStringList& arguments, const std::function<bool(const QByteArray&)>& ready,
                               const QProcessEnvironment& environment, int signal) {
    QProcess process;
    Start(process, arguments, environment);
    const QDeadlineTimer deadline(kRunLimitMs);
    QByteArray out;
    QByteArray err;
    // Text on standard error alone does not end waitForReadyRead, which watches standard output,
    // so the 50 ms limit bounds how long it goes unnoticed. If ready never holds, no signal is
    // sent and Collect waits out the same deadline.
    while (process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(kPollMs);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        if (ready(err)) {
            ::kill(static_cast<pid_t>(process.processId()), signal);
            break;
        }
    }
    return Collect(process, out, err, deadline);
}

}  // namespace pexatest
