#include "platform/ParentDirectories.h"

#include "platform/CurrentDirectoryLock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstring>
#include <optional>

namespace platform {

// The name is decoded as Qt decodes file names, so the directory made is the
// one the 8-bit name refers to. A relative one is made under the
// current-directory lock: never below the parser module's folder while the
// module is being loaded.
void CreateParentDirectories(const char* fileName) {
    const char* lastSlash = std::strrchr(fileName, '/');
    if (lastSlash == nullptr || lastSlash == fileName) return;
    const QString directory = QFile::decodeName(QByteArray(fileName, int(lastSlash - fileName)));
    std::optional<CurrentDirectoryLock> held;
    if (QDir::isRelativePath(directory)) held.emplace();
    if (!QDir(directory).exists()) QDir().mkpath(directory);
}

}  // namespace platform
