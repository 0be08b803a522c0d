#include "platform/ParentDirectories.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstring>

namespace platform {

// The name is decoded as Qt decodes file names, so the directory made is the
// one the 8-bit name refers to.
void CreateParentDirectories(const char* fileName) {
    const char* lastSlash = std::strrchr(fileName, '/');
    if (lastSlash == nullptr || lastSlash == fileName) return;
    const QString directory = QFile::decodeName(QByteArray(fileName, int(lastSlash - fileName)));
    if (!QDir(directory).exists()) QDir().mkpath(directory);
}

}  // namespace platform
