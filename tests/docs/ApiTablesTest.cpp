// docs/api.md against the adapter: the tables the page marks as checked
// ("<!-- table: NAME -->" before a table) name the values the code serves,
// and every export appears with its ordinal.
#include "control/MapPtzCommand.h"
#include "frame/ChannelStateTable.h"
#include "media/CStreamSession.h"
#include "recordings/PlaybackCommands.h"
#include "support/NetLibFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

using Row = std::vector<std::string>;

std::string Trim(std::string text) {
    const auto first = text.find_first_not_of(" `");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" `");
    return text.substr(first, last - first + 1);
}

std::string ReadPage() {
    std::ifstream file(PEXA_API_DOC);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The rows (without header and separator) of the table marked `name`.
std::vector<Row> Table(const std::string& page, const std::string& name) {
    std::vector<Row> rows;
    const auto marker = page.find("<!-- table: " + name + " -->");
    if (marker == std::string::npos) return rows;
    std::istringstream lines(page.substr(marker));
    std::string line;
    std::getline(lines, line);
    int seen = 0;
    while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
        if (seen++ < 2) continue;
        Row row;
        std::istringstream cells(line.substr(1));
        std::string cell;
        while (std::getline(cells, cell, '|')) row.push_back(Trim(cell));
        rows.push_back(row);
    }
    return rows;
}

// The whole number a cell starts with (0x for hexadecimal), if any.
std::optional<long> Leading(const std::string& cell) {
    try {
        size_t used = 0;
        const long value = std::stol(cell, &used, 0);
        return used > 0 ? std::optional<long>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The ordinal an export's heading gives: "`Pexa_Name(arguments)`** (N)" or
// "`Pexa_Name` (N)"; -1 when the page has no such heading.
int DocumentedOrdinal(const std::string& page, const std::string& name) {
    const std::string opening = "`" + name;
    for (size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at + 1)) {
        size_t i = at + opening.size();
        if (i < page.size() && page[i] == '(') {
            i = page.find(')', i);
            if (i == std::string::npos) break;
            ++i;
        }
        if (i >= page.size() || page[i] != '`') continue;
        ++i;
        if (page.compare(i, 2, "**") == 0) i += 2;
        const size_t spaces = i;
        while (i < page.size() && std::isspace(static_cast<unsigned char>(page[i]))) ++i;
        if (i == spaces || i >= page.size() || page[i] != '(') continue;
        size_t used = 0;
        const std::string rest = page.substr(i + 1, 8);
        if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) continue;
        const int ordinal = std::stoi(rest, &used);
        if (used < rest.size() && rest[used] == ')') return ordinal;
    }
    return -1;
}

class ApiPage : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        m_page = ReadPage();
        ASSERT_FALSE(m_page.empty()) << PEXA_API_DOC;
    }
    std::vector<Row> Rows(const std::string& name, size_t columns) const {
        const auto rows = Table(m_page, name);
        EXPECT_FALSE(rows.empty()) << "no table " << name;
        for (const Row& row : rows) EXPECT_EQ(row.size(), columns) << name << ": " << row.front();
        return rows;
    }
    std::string m_page;
};

// The header's named values, by name.
const std::map<std::string, long> kHeaderNames = {
    {"PEXA_CONFIG_CHANNEL_NAMES", PEXA_CONFIG_CHANNEL_NAMES},
    {"PEXA_CONFIG_AUDIO_FORMAT", PEXA_CONFIG_AUDIO_FORMAT},
    {"PEXA_CONFIG_NETWORK", PEXA_CONFIG_NETWORK},
    {"PEXA_DOWNLOAD_CANNOT_OPEN", PEXA_DOWNLOAD_CANNOT_OPEN},
    {"PEXA_DOWNLOAD_MODULE_MISSING", PEXA_DOWNLOAD_MODULE_MISSING},
    {"PEXA_POSITION_STALLED", PEXA_POSITION_STALLED},
    {"PEXA_POSITION_DISK_FULL", PEXA_POSITION_DISK_FULL},
};

// A row's value and its header name agree; returns the value.
long NamedValue(const Row& row) {
    const auto value = Leading(row[0]);
    EXPECT_TRUE(value.has_value()) << row[0];
    const auto name = kHeaderNames.find(row[1]);
    if (name == kHeaderNames.end()) {
        ADD_FAILURE() << "not a name of the header: " << row[1];
        return 0;
    }
    EXPECT_EQ(value.value_or(0), name->second) << row[1];
    return name->second;
}

TEST_F(ApiPage, EveryExportIsDescribedWithItsOrdinal) {
    struct Export {
        const char* name;
        int ordinal;
    };
    const Export exports[] = {
        {"Pexa_InitSDK", 1},           {"Pexa_UnInitSDK", 2},
        {"Pexa_LoginDevice", 3},       {"Pexa_Logout", 4},
        {"Pexa_StartRealPlay", 5},     {"Pexa_StopRealPlay", 6},
        {"Pexa_StartTalk", 7},         {"Pexa_StopTalk", 8},
        {"Pexa_SendTalkData", 9},      {"Pexa_GetDevConfig", 10},
        {"Pexa_SetDevConfig", 11},     {"Pexa_MakeKeyFrame", 12},
        {"Pexa_SendPtzCtrl", 13},      {"Pexa_QueryRecrodFile", 14},
        {"Pexa_PlaybackByRecordFile", 15}, {"Pexa_DownLoadByRecordFile", 16},
        {"Pexa_PlaybackByTime", 17},   {"Pexa_PlaybackControl", 18},
        {"Pexa_PausePlayback", 19},    {"Pexa_StopPlayback", 20},
        {"Pexa_StopDownLoad", 21},     {"Pexa_SeekPlayBack", 22},
        {"Pexa_SearchDevice", 23},     {"Pexa_SetMessageCallback", 24},
        {"Pexa_SynDeviceTime", 25},    {"Pexa_IoControl", 26},
    };
    for (const Export& e : exports) {
        const int documented = DocumentedOrdinal(m_page, e.name);
        ASSERT_NE(documented, -1) << e.name << " is not described";
        EXPECT_EQ(documented, e.ordinal) << e.name;
    }
}

TEST_F(ApiPage, ConfigurationTypesAreThoseServed) {
    std::set<long> documentedReads, documentedWrites;
    for (const Row& row : Rows("config-types", 5)) {
        const long type = NamedValue(row);
        if (row[3] == "yes") documentedReads.insert(type);
        if (row[4] == "yes") documentedWrites.insert(type);
    }
    // Served: the read or write succeeds, or it asks the device.
    std::set<long> reads, writes;
    std::vector<uint8_t> buffer(8192);
    for (int32_t type = -2; type <= 300; ++type) {
        NETCTL_JournalClear();
        if (Pexa_GetDevConfig(77, type, 0, buffer.data(), 50, 0, 0) || NETCTL_JournalCount() > 0) reads.insert(type);
        NETCTL_JournalClear();
        if (Pexa_SetDevConfig(77, type, 0, buffer.data(), 0) || NETCTL_JournalCount() > 0) writes.insert(type);
    }
    EXPECT_EQ(documentedReads, reads);
    EXPECT_EQ(documentedWrites, writes);
}

// The three values of a PtzParams by the names the page gives them.
std::string ValueName(int32_t value) {
    switch (value) {
    case 100: return "value1";
    case 200: return "value2";
    case 101: return "half";
    case 300: return "value3";
    default: return std::to_string(value);
    }
}

TEST_F(ApiPage, PtzCodesAreTheMappingTable) {
    std::map<int32_t, Row> documented;
    for (const Row& row : Rows("ptz-codes", 4)) documented[static_cast<int32_t>(Leading(row[0]).value_or(-1))] = row;
    for (int32_t code = -5; code <= 60; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        const auto command = control::MapPtzCommand(code);
        const auto row = documented.find(code);
        ASSERT_EQ(command.has_value(), row != documented.end());
        if (!command) continue;
        PtzParams params{};
        params.value1 = 100;
        params.value2 = 200;
        params.value3 = 300;
        const control::PtzCall call = control::ArrangePtzCall(*command, params);
        EXPECT_EQ(Leading(row->second[1]), call.command);
        EXPECT_EQ(row->second[2], ValueName(call.first) + ", " + ValueName(call.second) + ", " + ValueName(call.third));
        params.stop = 1;
        const control::PtzCall stopping = control::ArrangePtzCall(*command, params);
        const std::string commands = stopping.command == call.command
                                         ? std::to_string(call.command)
                                         : std::to_string(call.command) + ", or " + std::to_string(stopping.command) +
                                               " when `stop` is nonzero";
        EXPECT_EQ(row->second[1], commands);
    }
}

TEST_F(ApiPage, MessageCodesAreTheRoutesOfDeviceEvents) {
    std::map<int32_t, int32_t> documented;  // event kind to message code
    for (const Row& row : Rows("message-codes", 2)) {
        std::istringstream kinds(row[1]);
        std::string kind;
        while (std::getline(kinds, kind, ','))
            documented[static_cast<int32_t>(std::stol(kind))] = static_cast<int32_t>(std::stol(row[0]));
    }
    for (int32_t kind = -2; kind <= 40; ++kind) {
        const DeviceEventRoute route = RouteDeviceEvent(kind);
        const auto row = documented.find(kind);
        ASSERT_EQ(route.delivered, row != documented.end()) << "kind " << kind;
        if (route.delivered) {
            EXPECT_EQ(row->second, route.messageCode) << "kind " << kind;
        }
    }
}

TEST_F(ApiPage, PlaybackControlsAreTheCommandsSent) {
    std::set<int32_t> listed;
    int32_t otherCommand = -1;
    for (const Row& row : Rows("playback-controls", 3)) {
        const auto command = static_cast<int32_t>(Leading(row[1]).value_or(-1));
        if (const auto code = Leading(row[0])) {
            listed.insert(static_cast<int32_t>(*code));
            EXPECT_EQ(playback::ForControlCode(static_cast<int32_t>(*code), 5).command, command) << row[0];
        } else {
            EXPECT_EQ(row[0], "any other");
            otherCommand = command;
        }
    }
    for (int32_t code = -3; code <= 20; ++code) {
        if (listed.count(code) == 0) {
            EXPECT_EQ(playback::ForControlCode(code, 5).command, otherCommand) << code;
        }
    }
}

TEST_F(ApiPage, DownloadResultsAndPositionsAreTheHeadersNames) {
    std::set<std::string> named;
    for (const char* table : {"download-results", "positions"})
        for (const Row& row : Rows(table, 3))
            if (!row[1].empty()) {
                NamedValue(row);
                named.insert(row[1]);
            }
    for (const char* name : {"PEXA_DOWNLOAD_CANNOT_OPEN", "PEXA_DOWNLOAD_MODULE_MISSING", "PEXA_POSITION_STALLED",
                             "PEXA_POSITION_DISK_FULL"})
        EXPECT_EQ(named.count(name), 1u) << name;
}

TEST_F(ApiPage, FrameHeaderCodesAreTheSessions) {
    const std::map<std::string, uint8_t> codes = {
        {"video I frame", CStreamSession::kIFrameCode},
        {"video P frame", CStreamSession::kPFrameCode},
        {"audio", CStreamSession::kAudioFrameCode},
    };
    const auto rows = Rows("frame-headers", 3);
    EXPECT_EQ(rows.size(), codes.size());
    for (const Row& row : rows) {
        const auto code = codes.find(row[0]);
        ASSERT_NE(code, codes.end()) << row[0];
        EXPECT_EQ(Leading(row[2]), code->second) << row[0];
    }
}

}  // namespace
