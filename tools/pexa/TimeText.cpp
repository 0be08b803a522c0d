/*
 * Converts between the user's time texts and unsigned 32-bit seconds since 1970. Parse tries a
 * plain number first and a local date second, then applies one range check to both. Each local
 * conversion asks the platform seam first and falls back to Qt when the seam gives no answer.
 * Nothing is kept between calls.
 */
#include "TimeText.h"

#include "CliFailure.h"
#include "Console.h"
#include "NumberText.h"
#include "platform/LocalTime.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <limits>

namespace timetext {

namespace {

// The local-time seam's answer where it reads the zone itself (Windows: the
// system's zone, not the C runtime's reading of TZ); false where Qt decides.
bool SeamSecondsOf(const QDate& date, const QTime& time, int64_t& seconds, bool& skipped) {
    if (!platform::ReadsZoneItself()) return false;
    const platform::CivilTime wall{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
    if (!platform::LocalTimeToUtc(wall, seconds)) return false;
    // Converting back exposes a time the clocks jumped over: if they go from 02:00 to 03:00, 02:30
    // names no instant, so the seam's answer reads back as another time and differs from `wall`.
    platform::CivilTime back{};
    skipped = !platform::UtcToLocalTime(seconds, back) || back.year != wall.year || back.month != wall.month ||
              back.day != wall.day || back.hour != wall.hour || back.minute != wall.minute ||
              back.second != wall.second;
    return true;
}

// The wall-clock text of the instant as Qt would format it in local time.
bool SeamText(uint32_t seconds, const char* format, std::string& text) {
    platform::CivilTime wall{};
    if (!platform::ReadsZoneItself() || !platform::UtcToLocalTime(seconds, wall)) return false;
    // The fields are local already; labelling them UTC makes Qt print them as they are, without a
    // second zone shift.
    const QDateTime shown(QDate(wall.year, wall.month, wall.day), QTime(wall.hour, wall.minute, wall.second), Qt::UTC);
    text = shown.toString(format).toStdString();
    return true;
}

bool ParseLocal(const QString& text, QDateTime& result, int64_t& seconds) {
    const QString normalised = QString(text).replace('T', ' ');
    const QStringList parts = normalised.split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 1 && parts.size() != 2) return false;
    const QDate date = QDate::fromString(parts[0], "yyyy-MM-dd");
    // A date alone is the start of that day.
    QTime time(0, 0);
    if (parts.size() == 2) {
        time = QTime::fromString(parts[1], "hh:mm:ss");
        // Seconds may be left out: "12:30" fails the first pattern, and this one reads it as
        // 12:30:00.
        if (!time.isValid()) time = QTime::fromString(parts[1], "hh:mm");
    }
    if (!date.isValid() || !time.isValid()) return false;
    bool skipped = false;
    // Once the seam has answered, its verdict is final and `result` stays unset; Qt decides only
    // when it returns false.
    if (SeamSecondsOf(date, time, seconds, skipped)) return !skipped;
    result = QDateTime(date, time, Qt::LocalTime);
    seconds = result.toSecsSinceEpoch();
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
        if (!ParseLocal(QString::fromLatin1(text.c_str()), local, seconds)) Refuse(text, what, "cannot be read");
    }
    // Checked in 64 bits before the cast, which would otherwise wrap: -1 would become 4294967295,
    // the largest value accepted here.
    if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max()) Refuse(text, what, "lies outside 1970 to 2106");
    return static_cast<uint32_t>(seconds);
}

std::string FormatLocal(uint32_t seconds) {
    std::string text;
    if (SeamText(seconds, "yyyy-MM-dd hh:mm:ss", text)) return text;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

std::string FormatTimeOfDay(uint32_t seconds) {
    std::string text;
    if (SeamText(seconds, "hh:mm:ss", text)) return text;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString("hh:mm:ss").toStdString();
}

std::string FormatDuration(uint32_t seconds) {
    // Hours are not carried into days: 3725 gives 1:02:05 and 90000 gives 25:00:00.
    return console::Format("%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace timetext
