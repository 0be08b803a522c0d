/*
 * Turns a pair of paths into one cleaned key, so different spellings of the same files share a
 * loaded source.
 */
#include "MediaCache.h"

#include <QDir>

namespace netsdk {

MediaCache::MediaCache(QString baseDirectory) : m_base(std::move(baseDirectory)) {}

std::string MediaCache::Resolve(const std::string& path) const {
    // An empty path must stay empty, as it means no audio; resolved, it would name the base
    // directory.
    if (path.empty()) return path;
    return QDir::cleanPath(QDir(m_base).filePath(QString::fromStdString(path))).toStdString();
}

std::shared_ptr<const MediaSource> MediaCache::Get(const std::string& video, const std::string& audio,
                                                   std::string& error) {
    const std::string videoPath = Resolve(video);
    const std::string audioPath = Resolve(audio);
    const std::string key = videoPath + '\n' + audioPath;
    const auto found = m_sources.find(key);
    if (found != m_sources.end()) return found->second;
    std::shared_ptr<const MediaSource> source = MediaSource::Load(videoPath, audioPath, error);
    // Failures are not kept, so a later call tries again.
    if (source) m_sources.emplace(key, source);
    return source;
}

}  // namespace netsdk
