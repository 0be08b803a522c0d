// Marks the threads that are inside a callback of the library, so that a
// call made from a callback does not wait for the delivery it is made from
// (NetSDK.h, "Callback rules").
#pragma once

namespace standard {

bool InsideDelivery();

class DeliveryScope {
public:
    DeliveryScope();
    ~DeliveryScope();
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};

}  // namespace standard
