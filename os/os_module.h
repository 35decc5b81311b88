// Looking up an optional entry of a library that is already loaded, found by
// an address inside it. The driver uses it for adapter entries that an
// adapter library may or may not offer, without linking against them.
#pragma once

// The entry `name` of the loaded module that contains `addressInModule`, or
// null when that module has no such export. Loads nothing and keeps no
// reference: the module stays loaded for as long as the caller links it.
void *OsModuleSymbol(const void *addressInModule, const char *name);
