// The host's address-text parser, as this project stands it in: reads
// "[station#]AREA:TYPEaddress[.bit]" with decimal numbers, for example
// "CDATA:W100", "CDATA:X12.3", "CTRLB:X3" or "2#CDATA:W100".
//
// The record is zero-filled first. A readable text fills Type, Station (0
// when the text names none), Bit (255 when it names none), Address and
// AreaName (up to 8 ASCII letters, NUL-terminated when shorter). Text that
// cannot be read leaves the whole record zero, which converts to the invalid
// address. The area name and the type letter are stored as written, so the
// conversion, not the parser, decides whether they are known.
#pragma once

#include "host/parsed_address.h"

// 1 when the text was read, 0 when the record was left zero.
int ParseAddressText(const char *text, ParsedAddress *out);
int ParseAddressText16(const char16_t *text, ParsedAddress *out);
