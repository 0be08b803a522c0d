/*
 * Turns local wall-clock fields into UTC seconds, and fixed-width text into fields, with Qt's date
 * classes rejecting impossible values.
 */
#include "LocalClock.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace netsdk::localclock {

std::optional<int64_t> Seconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                               int32_t second) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime local(date, time, Qt::LocalTime);
    // A valid date and time can still fall in the hour skipped when summer time starts, which
    // QDateTime may report as invalid.
    if (!local.isValid()) return std::nullopt;
    return local.toSecsSinceEpoch();
}

std::optional<int64_t> Seconds(const NetTime& t) {
    return Seconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::optional<NetFileTime> ParseWallClock(const std::string& text) {
    // Ten date characters, a space and eight time characters make 19, so the fixed cuts at 10 and
    // 11 below fit.
    if (text.size() != 19 || text[10] != ' ') return std::nullopt;
    const QString all = QString::fromStdString(text);
    const QDate date = QDate::fromString(all.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(all.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    NetFileTime out{};
    out.year = date.year();
    out.month = date.month();
    out.day = date.day();
    out.hour = time.hour();
    out.minute = time.minute();
    out.second = time.second();
    return out;
}

}  // namespace netsdk::localclock
