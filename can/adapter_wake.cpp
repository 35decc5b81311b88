#include "can/adapter_wake.h"

#include "os/os_module.h"

AdapterWakeFn FindAdapterWake(void) {
    // AdapterReceive is one of the seven entries the driver links, so its
    // address lies inside the very module whose optional entry we want.
    const void *inModule = reinterpret_cast<const void *>(&AdapterReceive);
    return reinterpret_cast<AdapterWakeFn>(OsModuleSymbol(inModule, "AdapterWake"));
}
