/*
 * Takes the whole argument list, finds the command in it and runs it, or prints help or the
 * version. Dispatch parses twice: first only up to the command's name, with the options common to
 * all commands, then in RunCommand the complete line with the command's own options added.
 * Mistakes are thrown as CliFailure from any depth and become a message and exit code in Run.
 * RunCommandLine has the last word, because output that could not be written turns a success into
 * a failure.
 */
#include "CommandLine.h"

#include "ArgumentText.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "Paths.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

QString Description() {
    return QString("Drives network video recorders and cameras through the adapter library (%1), as a "
                   "video-management client does.")
        .arg(paths::kAdapterFileName);
}

// The match is exact and case-sensitive; null means no such command, which Dispatch reports as a
// usage failure. The pointer stays valid because Commands returns a static list.
const Command* FindCommand(const QString& name) {
    for (const Command& command : Commands())
        if (name == QLatin1String(command.name)) return &command;
    return nullptr;
}

std::string CommandList() {
    std::string text = "Commands:\n";
    // Names are padded to 9 characters so that the summaries line up; a longer name would push its
    // summary to the right.
    for (const Command& command : Commands()) text += console::Format("  %-9s %s\n", command.name, command.summary);
    text += "\nRun \"pexa help COMMAND\" (or \"pexa COMMAND --help\") for a command's options.\n";
    return text;
}

std::string EnvironmentList() {
    return "Environment:\n"
           "  NETSDK_DEVICE_FILE   the device file, when --device-file is not given\n"
           "  PEXA_PASSWORD        the password, when --password is not given\n"
           "  PEXA_DEVICE_CHARSET  the character set of device texts such as channel names (GBK, 936, ...),\n"
           "                       when it is not the locale's\n"
           "  COLUMNS              the terminal width for the progress bar\n";
}

std::string ExitCodeList() {
    std::string text = "Exit codes:\n";
    for (const ExitCodeDescription& entry : ExitCodeTable())
        text += console::Format("  %3d  %s\n", ToProcessStatus(entry.code), entry.meaning);
    return text;
}

// The parser's help with its usage line replaced by ours.
std::string HelpWithUsage(const QCommandLineParser& parser, const std::string& usage) {
    std::string text = parser.helpText().toStdString();
    // The first line of Qt's help text is its usage line. The rest is taken from the line break
    // on, not after it, which leaves an empty line below our usage line.
    const auto lineEnd = text.find('\n');
    return "Usage: " + usage + "\n" + (lineEnd == std::string::npos ? "\n" : text.substr(lineEnd)) + "\n";
}

void AddCommonOptions(QCommandLineParser& parser) {
    // As getopt: "-qv" is -q -v, "-c1" is -c 1.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOption({{"h", "help"}, "Show this help (pexa help COMMAND: a command's options)."});
    AddGlobalOptions(parser);
}

// Only before a command: "pexa --version".
void AddVersionOption(QCommandLineParser& parser) {
    parser.addOption({"version", "Show pexa's version and exit."});
}

std::string MainHelp() {
    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    AddCommonOptions(parser);
    AddVersionOption(parser);
    return HelpWithUsage(parser, "pexa [global options] COMMAND [options] [arguments]") + CommandList() + "\n" +
           EnvironmentList() + "\n" + ExitCodeList();
}

// Shared by RunCommand and CommandHelp, so the help lists the very options that parsing accepts.
// The common options go in first: QCommandLineParser refuses a name it already has, so a command
// cannot redefine one of them.
void PrepareCommandParser(QCommandLineParser& parser, const Command& command) {
    parser.setApplicationDescription(command.description);
    AddCommonOptions(parser);
    command.addOptions(parser);
}

std::string CommandHelp(const Command& command) {
    QCommandLineParser parser;
    PrepareCommandParser(parser, command);
    return HelpWithUsage(parser, std::string("pexa ") + command.name + " " + command.synopsis) +
           "Exit codes: see \"pexa --help\".\n";
}

// `help`: where the user reads how it is done right.
[[noreturn]] void UsageFailure(const QString& message, const QString& help = "pexa --help") {
    // Bytes turns the Latin-1 decoded text back, so an argument quoted in the message appears with
    // the bytes the user typed.
    throw CliFailure(ExitCode::kUsage, argtext::Bytes(message) + " (see \"" + argtext::Bytes(help) + "\")");
}

// Qt reports unknown names without dashes: "x" becomes "-x" and "colour" becomes "--colour".
QString OptionAsTyped(const QString& name) { return (name.size() == 1 ? "-" : "--") + name; }

// The parser's complaint in pexa's words; `help` names the help that lists
// the options allowed there.
[[noreturn]] void ParseFailure(const QCommandLineParser& parser, const QString& help = "pexa --help") {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) UsageFailure("unknown option " + OptionAsTyped(unknown.first()), help);
    // Qt tells these errors apart only in its message text, so the patterns below depend on its
    // English wording: "Missing value after '--mask'." becomes "--mask needs a value". A text that
    // matches neither pattern is shown as Qt wrote it.
    const QString text = parser.errorText();
    const QRegularExpressionMatch missing = QRegularExpression("^Missing value after '(.*)'\\.$").match(text);
    if (missing.hasMatch()) UsageFailure(missing.captured(1) + " needs a value", help);
    const QRegularExpressionMatch unexpected = QRegularExpression("^Unexpected value after '(.*)'\\.$").match(text);
    if (unexpected.hasMatch()) UsageFailure(unexpected.captured(1) + " takes no value", help);
    UsageFailure(text.isEmpty() ? QString("the command line cannot be read") : text, help);
}

void RequireArgumentCount(const Command& command, const QStringList& arguments) {
    if (arguments.size() <= command.maxArguments) return;
    // With maxArguments 2 and three arguments this is index 2, the first one too many.
    const QString extra = arguments.at(command.maxArguments);
    UsageFailure(QString("%1 does not take the argument \"%2\"").arg(command.name, extra),
                 QString("pexa help ") + command.name);
}

ExitCode RunCommand(const Command& command, const QStringList& before, const QStringList& after) {
    QCommandLineParser parser;
    PrepareCommandParser(parser, command);
    // The first entry stands for the program name, which parse skips. Options before the command's
    // name are parsed again here together with those after it, so global options work in both
    // places; before comes first because value() returns the last one given.
    if (!parser.parse(QStringList{"pexa"} + before + after))
        ParseFailure(parser, QString("pexa help ") + command.name);
    // Checked ahead of the argument count and the global options, so --help works on a line that
    // is otherwise incomplete. An unknown option has already failed above.
    if (parser.isSet("help")) {
        console::Out(CommandHelp(command));
        return ExitCode::kOk;
    }
    RequireArgumentCount(command, parser.positionalArguments());
    CommandContext context{parser, parser.positionalArguments(), ReadGlobalOptions(parser)};
    console::SetQuiet(context.settings.quiet);
    console::SetVerbose(context.settings.verbose);
    return command.run(context);
}

ExitCode Dispatch(const QStringList& arguments) {
    // First pass: the options before the command's name and the name itself;
    // everything after it is the command's.
    QCommandLineParser parser;
    AddCommonOptions(parser);
    AddVersionOption(parser);
    // Parsing of options stops at the command's name. Without this mode the command's own options
    // would be looked up in this parser and fail as unknown.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(arguments)) ParseFailure(parser);
    // Wins over a command that follows. After a command's name --version is not a common option,
    // because PrepareCommandParser does not add it.
    if (parser.isSet("version")) {
        console::Out("pexa " PEXA_VERSION);
        return ExitCode::kOk;
    }
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty()) {
        if (parser.isSet("help")) {
            console::Out(MainHelp());
            return ExitCode::kOk;
        }
        UsageFailure("no command given");
    }
    // Whatever lies between the program name and the command. For "pexa -q config get names" there
    // are 5 arguments and rest holds 3, so mid(1, 1) gives just "-q".
    const QStringList before = arguments.mid(1, arguments.size() - 1 - rest.size());
    if (rest.first() == "help") {
        if (rest.size() > 2) UsageFailure("help takes one command name, not \"" + rest[2] + "\"");
        if (rest.size() == 1) {
            console::Out(MainHelp());
            return ExitCode::kOk;
        }
        const Command* command = FindCommand(rest[1]);
        if (command == nullptr) UsageFailure("unknown command \"" + rest[1] + "\"");
        console::Out(CommandHelp(*command));
        return ExitCode::kOk;
    }
    const Command* command = FindCommand(rest.first());
    if (command == nullptr) UsageFailure("unknown command \"" + rest.first() + "\"");
    // The help option stood before the command's name, so the command's help is shown without
    // parsing what follows the name.
    if (parser.isSet("help")) {
        console::Out(CommandHelp(*command));
        return ExitCode::kOk;
    }
    return RunCommand(*command, before, rest.mid(1));
}

}  // namespace

namespace {

ExitCode Run(const QStringList& arguments) {
    // CliFailure must be caught first: it is a std::exception too, and the general handler would
    // replace its exit code with kFailed. By the time a message is printed, unwinding has
    // destroyed the command's local objects, its session among them.
    try {
        return Dispatch(arguments);
    } catch (const CliFailure& failure) {
        console::Error(failure.what());
        return failure.Code();
    } catch (const std::exception& failure) {
        console::Error(failure.what());
        return ExitCode::kFailed;
    }
}

}  // namespace

ExitCode RunCommandLine(const QStringList& arguments) {
    const ExitCode code = Run(arguments);
    const int failure = console::OutFailure();
    if (failure == 0) return code;
    // A reader that went away (pexa ... | head) has seen what it wanted: no
    // message, but the exit status says the output is not complete.
    if (failure != EPIPE) console::Error(std::string("cannot write to standard output: ") + std::strerror(failure));
    // A command that failed by itself keeps its own code; only kOk is replaced.
    return code == ExitCode::kOk ? ExitCode::kUnwritableTarget : code;
}
