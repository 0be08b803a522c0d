// How fast the simulated streams deliver, for the whole library; tests set it
// through NETCTL_SetDelivery. Read by every stream before each chunk. Also
// whether stream handles are reused (NETCTL_SetHandleReuse).
#pragma once

#include <NetSDKControl.h>

#include <mutex>

namespace netsdk {

class DeliverySettings {
public:
    static NetDeliverySettings Defaults();
    // True for settings that can be used: a pace of 0 or more, chunk sizes
    // 1 <= chunkMin <= chunkMax <= NETCTL_MAX_CHUNK.
    static bool Valid(const NetDeliverySettings& settings);

    // False (nothing changes) for settings that are not valid.
    bool Set(const NetDeliverySettings& settings);
    NetDeliverySettings Get() const;
    // Stream handles: the lowest free one for each start (on), or the next
    // of a counter that never goes back (off, the default).
    void SetReuseHandles(bool reuse);
    bool ReuseHandles() const;
    void Reset();

private:
    // Guards the settings: tests set them while stream threads read them.
    mutable std::mutex m_lock;
    NetDeliverySettings m_settings = Defaults();
    bool m_reuseHandles = false;
};

}  // namespace netsdk
