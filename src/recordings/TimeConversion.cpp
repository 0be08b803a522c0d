#include "recordings/TimeConversion.h"

#include "platform/LocalTime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>

namespace {

constexpr size_t kDeviceFileNameLength = sizeof(NetFileRecord::fileName);  // 108

// Both device time records name their fields alike.
template <typename DeviceTime>
void FillLocalTime(uint32_t seconds, DeviceTime& time) {
    platform::CivilTime civil{};
    if (platform::UtcToLocalTime(seconds, civil)) {
        time.year = civil.year;
        time.month = civil.month;
        time.day = civil.day;
        time.hour = civil.hour;
        time.minute = civil.minute;
        time.second = civil.second;
        return;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    time.year = local.date().year();
    time.month = local.date().month();
    time.day = local.date().day();
    time.hour = local.time().hour();
    time.minute = local.time().minute();
    time.second = local.time().second();
}

}  // namespace

void ToNetTime(uint32_t seconds, NetTime& time) { FillLocalTime(seconds, time); }

void ToNetFileTime(uint32_t seconds, NetFileTime& time) { FillLocalTime(seconds, time); }

uint32_t FromNetFileTime(const NetFileTime& time) {
    const platform::CivilTime civil{time.year, time.month, time.day, time.hour, time.minute, time.second};
    int64_t seconds = 0;
    if (platform::ReadsZoneItself() && platform::LocalTimeToUtc(civil, seconds)) return static_cast<uint32_t>(seconds);
    const QTime wall(time.hour, time.minute, time.second, 0);
    const QDateTime local(QDate(time.year, time.month, time.day), wall, Qt::LocalTime);
    // A wall-clock time that does not occur (clocks went forward) comes back
    // with another time of day, and the instant chosen for it differs between
    // builds of the calendar library: the one with the offset in force before
    // the change is taken, as the search's converter takes it.
    if ((!local.isValid() || local.time() != wall) && platform::LocalTimeToUtc(civil, seconds))
        return static_cast<uint32_t>(seconds);
    return static_cast<uint32_t>(local.toSecsSinceEpoch());
}

FileTimeConverter::FileTimeConverter() { platform::LoadLocalZone(); }

uint32_t FileTimeConverter::FromNetFileTime(const NetFileTime& time) const {
    const platform::CivilTime local{time.year, time.month, time.day, time.hour, time.minute, time.second};
    int64_t seconds = 0;
    if (platform::LocalTimeToUtc(local, seconds)) return static_cast<uint32_t>(seconds);
    return ::FromNetFileTime(time);
}

void ToNetFileRecord(const RecordFileInfo& file, NetFileRecord& record) {
    record.channel = file.channel;
    record.fileSizeKB = file.fileSizeKB;
    record.reservedTail = 0;
    std::memcpy(record.fileName, file.fileName, kDeviceFileNameLength);
    ToNetFileTime(file.startTime, record.startTime);
    ToNetFileTime(file.endTime, record.endTime);
}
