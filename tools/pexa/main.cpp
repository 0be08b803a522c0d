// pexa, the command-line client of the adapter library.
#include "ArgumentText.h"
#include "CommandLine.h"
#include "Console.h"
#include "Paths.h"
#include "Wakeup.h"

#include <QCoreApplication>

#include <clocale>
#include <csignal>
#include <cstdio>

namespace {

// The adapter writes its debug lines through Qt; they are shown only with
// --verbose, so results stay readable.
void FilterQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg && !console::Verbose()) return;
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

}  // namespace

int main(int argc, char** argv) {
    // The user's locale decides the code page in which the adapter reads
    // device texts.
    std::setlocale(LC_ALL, "");
    paths::RememberStartDirectory();
    wakeup::Install();
    // A reader that goes away (pexa ... | head) must not kill pexa before it
    // has logged out; writes then just fail.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    qInstallMessageHandler(&FilterQtMessages);
    const QStringList arguments = argtext::FromArgv(argc, argv);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("pexa");
    return ToProcessStatus(RunCommandLine(arguments));
}
