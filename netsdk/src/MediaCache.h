// Loads the media sources that a device file names, each pair of files once
// per file, with paths relative to the device file's directory.
#pragma once

#include "MediaSource.h"

#include <QString>

#include <map>
#include <memory>
#include <string>

namespace netsdk {

class MediaCache {
public:
    explicit MediaCache(QString baseDirectory);

    // The source of a video file and an optional audio file (empty: none);
    // null, with the reason in `error`, when it cannot be loaded.
    std::shared_ptr<const MediaSource> Get(const std::string& video, const std::string& audio, std::string& error);

private:
    std::string Resolve(const std::string& path) const;

    QString m_base;
    std::map<std::string, std::shared_ptr<const MediaSource>> m_sources;  // by "video\naudio"
};

}  // namespace netsdk
