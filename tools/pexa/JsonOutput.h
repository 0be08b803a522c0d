// --json: results as JSON, one object per line (JSON Lines), with the field
// names documented in the README and the man page. Texts are UTF-8; bytes
// that are not UTF-8 become U+FFFD.
#pragma once

#include <QCommandLineParser>
#include <QJsonObject>

#include <string>

namespace jsonoutput {

void AddOption(QCommandLineParser& parser);
bool Asked(const QCommandLineParser& parser);
// One object on one line of standard output.
void Print(const QJsonObject& object);
QString Text(const std::string& utf8);
// "YYYY-MM-DD hh:mm:ss" (local) under `name`, seconds since 1970 under
// `name` + "Seconds".
void AddTime(QJsonObject& object, const char* name, uint32_t seconds);

}  // namespace jsonoutput
