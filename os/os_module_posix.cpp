// dladdr names the object that holds the address; RTLD_NOLOAD hands back
// the copy already mapped (also when the host loaded us RTLD_LOCAL, where a
// global-scope lookup would not see it).
#include "os/os_module.h"

#include <dlfcn.h>

void *OsModuleSymbol(const void *addressInModule, const char *name) {
    if (!addressInModule || !name) return nullptr;
    Dl_info info;
    if (!dladdr(addressInModule, &info) || !info.dli_fname) return nullptr;
    void *module = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!module) return nullptr;
    void *symbol = dlsym(module, name);
    dlclose(module);  // drops only the reference dlopen just added
    return symbol;
}
