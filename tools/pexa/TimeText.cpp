#include "TimeText.h"

#include "CliFailure.h"
#include "Console.h"
#include "NumberText.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <limits>

namespace timetext {

namespace {

bool ParseLocal(const QString& text, QDateTime& result) {
    const QString normalised = QString(text).replace('T', ' ');
    const QStringList parts = normalised.split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 1 && parts.size() != 2) return false;
    const QDate date = QDate::fromString(parts[0], "yyyy-MM-dd");
    // A date alone is the start of that day.
    QTime time(0, 0);
    if (parts.size() == 2) {
        time = QTime::fromString(parts[1], "hh:mm:ss");
        if (!time.isValid()) time = QTime::fromString(parts[1], "hh:mm");
    }
    if (!date.isValid() || !time.isValid()) return false;
    result = QDateTime(date, time, Qt::LocalTime);
    // A wall-clock time skipped by a clock change comes back moved.
    return result.isValid() && result.date() == date && result.time() == time;
}

[[noreturn]] void Refuse(const std::string& text, const char* what, const char* why) {
    throw CliFailure(ExitCode::kBadTime, console::Format("%s \"%s\" %s; give \"YYYY-MM-DD [hh:mm[:ss]]\" (local time) "
                                                         "or seconds since 1970",
                                                         what, text.c_str(), why));
}

}  // namespace

uint32_t Parse(const std::string& text, const char* what) {
    int64_t seconds = 0;
    if (const auto number = numbertext::ParseInt(text)) {
        seconds = *number;
    } else {
        QDateTime local;
        if (!ParseLocal(QString::fromLatin1(text.c_str()), local)) Refuse(text, what, "cannot be read");
        seconds = local.toSecsSinceEpoch();
    }
    if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max()) Refuse(text, what, "lies outside 1970 to 2106");
    return static_cast<uint32_t>(seconds);
}

std::string FormatLocal(uint32_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

std::string FormatDuration(uint32_t seconds) {
    return console::Format("%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace timetext
