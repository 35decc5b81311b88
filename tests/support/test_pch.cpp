// The holder of the test programs' precompiled header: a test program
// without tests, compiled with the same settings as every other.
#include "tests/support/test_pch.h"
