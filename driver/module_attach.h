// The platform loader's notifications, numbered as Windows numbers them.
#pragma once

#include <cstdint>

enum : uint32_t {
    ATTACH_PROCESS_DETACH = 0,
    ATTACH_PROCESS_ATTACH = 1,
    ATTACH_THREAD_ATTACH = 2,
    ATTACH_THREAD_DETACH = 3,
};

// 1 for the four notifications (setting the locale to "C" on process and
// thread attach), 0 for any other.
int ModuleAttachNotify(uint32_t reason);
