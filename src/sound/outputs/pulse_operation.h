// One of libpulse's operations that qx waits for (a question on the
// stream's timing, a flush, a drain): holds the operation's reference and
// lets go of it when it is replaced or no longer wanted.
#pragma once

#include <pulse/operation.h>

namespace qx {

class PulseOperation {
public:
    PulseOperation() = default;
    ~PulseOperation() { reset(); }
    PulseOperation(const PulseOperation&) = delete;
    PulseOperation& operator=(const PulseOperation&) = delete;

    // Holds `operation` (null for none), letting go of the one before.
    void reset(pa_operation* operation = nullptr)
    {
        if (operation_ != nullptr)
            pa_operation_unref(operation_);
        operation_ = operation;
    }

    bool held() const { return operation_ != nullptr; }

    // Started and neither done nor cancelled yet.
    bool running() const
    {
        return operation_ != nullptr && pa_operation_get_state(operation_) == PA_OPERATION_RUNNING;
    }

private:
    pa_operation* operation_ = nullptr;
};

}  // namespace qx
