// Reading a protocol file into a document: one read into one block, one
// decoding pass into the wide text, then the parse.
#include <climits>
#include <clocale>
#include <cstdio>

#include "os/os.h"
#include "os/text16.h"
#include "xml/xml_parse.h"
#include "xml/xml_utf8.h"

namespace {

// Paths are opened through the C library in the locale's multibyte form,
// which has to fit 259 bytes and a terminator.
constexpr size_t kPathBytes = 260;

// Converts the path; false when it cannot be converted or does not fit. The
// buffer has room for one more character than allowed, so that a path which
// is too long is seen as such instead of being cut short.
bool PathToMultibyte(const char16_t *path, char (&buf)[kPathBytes + MB_LEN_MAX]) {
    size_t n = Text16ToMultibyte(buf, sizeof buf, path);
    return n != static_cast<size_t>(-1) && n < kPathBytes;
}

int32_t Fail(XmlDoc *doc, FILE *f, int32_t code) {
    if (f) std::fclose(f);
    doc->status = code;
    return 1;
}

// Decodes the raw block of bytes (NUL-terminated) into the wide text block in
// one pass; the raw block is released either way. No byte yields more than
// one unit (a 4-byte sequence yields two), so bytes + 1 units hold the text
// with its terminator, and the block has one spare NUL unit beyond that.
int32_t DecodeRaw(XmlDoc *doc, FILE *f, size_t bytes) {
    const char *raw = static_cast<const char *>(doc->textBuffer);
    char16_t *wide = nullptr;
    if (bytes < SIZE_MAX / sizeof(char16_t) - 2)
        wide = static_cast<char16_t *>(OsAlloc((bytes + 2) * sizeof(char16_t)));
    if (wide && Xml_Utf8ToUtf16(raw, wide, bytes + 1) == 0) {
        OsFree(wide);
        wide = nullptr;
    }
    OsFree(doc->textBuffer);
    doc->textBuffer = wide;
    if (!wide) return Fail(doc, f, XML_ERR_NOMEM);
    std::fclose(f);
    return 0;
}

}  // namespace

int32_t Xml_LoadFile(XmlDoc *doc, const char16_t *path) {
    if (!doc || !path) return 1;
    doc->status = XML_OK;
    std::setlocale(LC_ALL, "");
    char mbPath[kPathBytes + MB_LEN_MAX];
    if (!PathToMultibyte(path, mbPath)) return Fail(doc, nullptr, XML_ERR_OPEN);
    FILE *f = std::fopen(mbPath, "rb");
    if (!f) return Fail(doc, nullptr, XML_ERR_OPEN);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return Fail(doc, f, XML_ERR_OPEN);
    if (size == 0) return Fail(doc, f, XML_OK);
    auto bytes = static_cast<size_t>(size);
    doc->textBuffer = OsAlloc(bytes + 2);
    if (!doc->textBuffer) return Fail(doc, f, XML_ERR_NOMEM);
    if (std::fread(doc->textBuffer, 1, bytes, f) == 0) {
        std::fclose(f);
        OsFree(doc->textBuffer);
        doc->textBuffer = nullptr;
        return -1;
    }
    if (DecodeRaw(doc, f, bytes) != 0) return 1;
    return Xml_ParseText(doc, static_cast<char16_t *>(doc->textBuffer));
}
