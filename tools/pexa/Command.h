// The subcommands of pexa: each one names its options and runs with the
// parsed command line.
#pragma once

#include "ExitCode.h"
#include "GlobalOptions.h"

#include <QCommandLineParser>
#include <QStringList>

#include <vector>

struct CommandContext {
    const QCommandLineParser& parser;  // global and command options
    QStringList arguments;             // the positional arguments after the command's name
    GlobalSettings settings;
};

struct Command {
    const char* name;
    const char* synopsis;     // what follows "pexa NAME" in the usage line
    const char* summary;      // one line for the command list
    const char* description;  // the command's own help, below the usage line
    void (*addOptions)(QCommandLineParser& parser);
    ExitCode (*run)(CommandContext& context);
    int maxArguments;         // positional arguments it takes at most
};

const std::vector<Command>& Commands();

// One Command per file.
const Command& SearchCommand();
const Command& InfoCommand();
const Command& RecordsCommand();
const Command& DownloadCommand();
const Command& LiveCommand();
const Command& PlayCommand();
const Command& ConfigCommand();
const Command& PtzCommand();
const Command& EventsCommand();
