// An AVI download in a process that cannot load the parser module from its
// current directory: the start fails with -2 and leaves nothing behind.
#include "support/NetLibFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

using namespace testsupport;

namespace {

class DownloadWithoutModule : public NetLibTest {};

TEST_F(DownloadWithoutModule, StartFailsWithMinusTwoAndStopsTheStream) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().toLocal8Bit().constData()), 0);  // no SDK/LUMAR below it

    NETCTL_ScriptResult(25, 70, 1);
    RecordFileInfo file{};
    const std::string target = dir.filePath("rec/x.avi").toStdString();
    EXPECT_EQ(Pexa_DownLoadByRecordFile(5, 0, &file, target.c_str(), nullptr, nullptr), -2);
    EXPECT_EQ(NETCTL_JournalCountOf(28), 1);
    EXPECT_EQ(JournalOf(28).at(0).args[0], 70);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("rec"))) << "nothing created";
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
