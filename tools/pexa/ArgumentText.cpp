/*
 * Turns argv, program name included, into strings of one character per byte.
 */
#include "ArgumentText.h"

namespace argtext {

QStringList FromArgv(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLatin1(argv[i]);
    return arguments;
}

}  // namespace argtext
