/* A host of the hmican driver in C: loads it, starts it on a protocol
 * directory, writes and reads through its callback slots, stops it.
 *   example_host DRIVER_LIBRARY PROTOCOL_DIR/ */
#include <stdio.h>
#include <string.h>
#include "hmican_host.h"
#if defined(_WIN32)
#include <windows.h>
#define OPEN_LIB(p) (void *)LoadLibraryA(p)
#define FIND(lib, name) (void *)GetProcAddress((HMODULE)(lib), name)
#else
#include <dlfcn.h>
/* RTLD_NOW binds the driver's undefined symbols at load, so a missing one gives NULL here and not
   a crash at a later call. */
#define OPEN_LIB(p) dlopen(p, RTLD_NOW)
#define FIND(lib, name) dlsym(lib, name)
#endif

/* cap counts the units of out with the terminator and must be at least 1; longer text is cut to
   cap - 1 units. */
static void Utf16(uint16_t *out, const char *in, size_t cap) {
    size_t i = 0;
    /* The cast stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. */
    for (; in[i] && i + 1 < cap; ++i) out[i] = (uint8_t)in[i];
    out[i] = 0;
}

/* The driver packs the address the host has parsed ("CDATA:W200"). */
static uint64_t Address(PlcDevice *dev, char type, uint32_t word) {
    ParsedAddress a;
    memset(&a, 0, sizeof a);
    a.Type = (uint8_t)type;
    /* 255 means that the address names no bit. */
    a.Bit = 255;
    a.Address = word;
    memcpy(a.AreaName, "CDATA", 5);
    /* Slot numbers count from 1, the array from 0. */
    return ((HmicanConvertFn)dev->Callbacks[HMICAN_SLOT_CONVERT - 1])(dev, &a);
}

/* direction is 1 to write words and 0 to read into them; the address travels as its low and high
   halves. */
static int32_t Request(PlcDevice *dev, uint64_t at, int32_t direction, uint16_t *words, int32_t n) {
    HmicanRequestFn request = (HmicanRequestFn)dev->Callbacks[HMICAN_SLOT_REQUEST - 1];
    return request(dev, (uint32_t)at, (uint32_t)(at >> 32), direction, words, n, 0);
}

int main(int argc, char **argv) {
    static PortSettings settings;
    static PortRecord port;
    static PlcDevice dev;
    static uint16_t dir[260];
    InitParam param = {0, dir};
    /* A wrong argument count, a failed load and a missing PLC_Init all end in the usage message
       and exit code 2. */
    void *lib = argc == 3 ? OPEN_LIB(argv[1]) : NULL;
    HmicanPlcInitFn init = lib ? (HmicanPlcInitFn)FIND(lib, "PLC_Init") : NULL;
    if (!init) return fprintf(stderr, "usage: example_host DRIVER_LIBRARY PROTOCOL_DIR/\n"), 2;
    settings.BaudRate = 250000;
    Utf16(port.PortName, "CAN1", 68);
    port.Settings = &settings;
    port.PortActive = 1;
    dev.Port = &port;
    dev.DefaultStation = 1;
    dev.CallbackSize = 40;
    Utf16(dir, argv[2], 260);
    /* Nothing in main fills dev.Callbacks, so the slots may be called only after PLC_Init has
       answered 1. */
    if (init(&dev, &param) != 1) return fprintf(stderr, "PLC_Init answered 0\n"), 1;
    uint16_t words[1] = {1500};
    printf("write CDATA:W200 1500 -> %d\n", (int)Request(&dev, Address(&dev, 'W', 200), 1, words, 1));
    printf("read CDATA:W600 -> %d\n", (int)Request(&dev, Address(&dev, 'W', 600), 0, words, 1));
    printf("convert CDATA:Q1 -> %s\n", Address(&dev, 'Q', 1) == HMICAN_INVALID_ADDRESS ? "invalid" : "valid");
    printf("stop -> %d\n", (int)((HmicanStopFn)dev.Callbacks[HMICAN_SLOT_STOP - 1])(&dev, 0));
    return 0;
}
