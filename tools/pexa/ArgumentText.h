// Command-line arguments are decoded as Latin-1, which maps every byte to one
// character, so option values turn back into exactly the bytes typed (file
// names, user names and passwords reach the adapter unchanged, whatever the
// locale).
#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace argtext {

QStringList FromArgv(int argc, char** argv);
inline std::string Bytes(const QString& argument) { return argument.toLatin1().toStdString(); }
inline QString FromBytes(const std::string& bytes) { return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())); }

}  // namespace argtext
