/*
 * Builds the command list on first use; its order is the order in the help.
 */
#include "Command.h"

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        SearchCommand(), InfoCommand(), RecordsCommand(), DownloadCommand(), LiveCommand(),
        PlayCommand(),   ConfigCommand(), PtzCommand(),   EventsCommand(),
    };
    return commands;
}
