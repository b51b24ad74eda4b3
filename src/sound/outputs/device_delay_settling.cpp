/*
 * Until settled, checks each period's reported start against the end its predecessor predicted.
 */
#include "sound/outputs/device_delay_settling.h"

namespace qx {

void DeviceDelaySettling::heard(ShowTime heard_at, std::chrono::nanoseconds length)
{
    if (heard_before_ && !settled_) {
        const std::chrono::nanoseconds off = heard_at - follows_at_;
        settled_ = -tolerance <= off && off <= tolerance;
    }
    heard_before_ = true;
    // Moves on even after a mismatch, so one wrong report cannot block settling.
    follows_at_ = heard_at + length;
}

void DeviceDelaySettling::stopped()
{
    heard_before_ = false;
    settled_ = false;
}

}  // namespace qx
