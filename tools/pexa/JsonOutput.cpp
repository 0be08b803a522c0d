/*
 * Gives commands a shared --json option and prints their results as JSON. A command declares the
 * option with AddOption before parsing, tests it with Asked, then fills an object and hands it to
 * Print.
 */
#include "JsonOutput.h"

#include "Console.h"
#include "TimeText.h"

#include <QJsonDocument>

namespace jsonoutput {

void AddOption(QCommandLineParser& parser) {
    parser.addOption({"json", "Print the result as JSON (one object per line)."});
}

bool Asked(const QCommandLineParser& parser) { return parser.isSet("json"); }

void Print(const QJsonObject& object) {
    // The compact form has no line breaks, and those inside strings are escaped, so an object
    // stays on one line.
    console::OutUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

// The explicit length keeps text after an embedded zero byte.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

void AddTime(QJsonObject& object, const char* name, uint32_t seconds) {
    object.insert(QLatin1String(name), QString::fromStdString(timetext::FormatLocal(seconds)));
    // Widened to 64 bits, as times from 2^31 on would turn negative in a 32-bit int.
    object.insert(QLatin1String(name) + QLatin1String("Seconds"), static_cast<qint64>(seconds));
}

}  // namespace jsonoutput
