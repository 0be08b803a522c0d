/*
 * Keeps one set of delivery settings behind a lock, checks a new set as a whole before storing it,
 * and hands out copies.
 */
#include "DeliverySettings.h"

#include <cmath>

namespace netsdk {

NetDeliverySettings DeliverySettings::Defaults() {
    NetDeliverySettings settings{};
    settings.pace = 1.0;
    settings.deliveryRate = 0;
    settings.chunkMin = NETCTL_DEFAULT_CHUNK_MIN;
    settings.chunkMax = NETCTL_DEFAULT_CHUNK_MAX;
    return settings;
}

bool DeliverySettings::Valid(const NetDeliverySettings& s) {
    // The finite test is needed beside the comparison, because infinity would pass pace >= 0.
    return std::isfinite(s.pace) && s.pace >= 0 && s.chunkMin >= 1 && s.chunkMin <= s.chunkMax &&
           s.chunkMax <= NETCTL_MAX_CHUNK;
}

bool DeliverySettings::Set(const NetDeliverySettings& settings) {
    if (!Valid(settings)) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings = settings;
    return true;
}

NetDeliverySettings DeliverySettings::Get() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Copied under the lock, so a reader gets chunkMin and chunkMax from the same Set and the
    // checked order between them holds.
    return m_settings;
}

void DeliverySettings::SetReuseHandles(bool reuse) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reuseHandles = reuse;
}

bool DeliverySettings::ReuseHandles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reuseHandles;
}

void DeliverySettings::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Defaults are stored directly, without going through Set and its check.
    m_settings = Defaults();
    m_reuseHandles = false;
}

}  // namespace netsdk
