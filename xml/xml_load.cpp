// Reading a protocol file into a document: the bytes are read in pieces and
// each piece is decoded straight into the wide text, so the whole file is
// never held twice; then the parse.
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "os/text16.h"
#include "xml/xml_parse.h"
#include "xml/xml_utf8.h"

namespace {

// Paths are opened through the C library in the locale's multibyte form,
// which has to fit 259 bytes and a terminator.
constexpr size_t kPathBytes = 260;

// Bytes read at a time. A UTF-8 sequence is at most 4 bytes, so at most 3 of
// an unfinished one are carried over into the next piece.
constexpr size_t kPieceBytes = 64 * 1024;
constexpr size_t kMaxCarry = 3;

// Converts the path; false when it cannot be converted or does not fit. The
// buffer has room for one more character than allowed, so that a path which
// is too long is seen as such instead of being cut short.
bool PathToMultibyte(const char16_t *path, char (&buf)[kPathBytes + MB_LEN_MAX]) {
    size_t n = Text16PathToMultibyte(buf, sizeof buf, path);
    return n != static_cast<size_t>(-1) && n < kPathBytes;
}

int32_t Fail(XmlDoc *doc, FILE *f, int32_t code) {
    if (f) std::fclose(f);
    doc->status = code;
    return 1;
}

// The bytes a lead byte's sequence has; 1 for anything that is not a lead.
size_t SequenceBytes(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return lead >= 0xC0 ? 2 : 1;
}

// Where a piece of len bytes that the file goes on after is cut, so that a
// sequence begun in its last bytes is decoded whole with the next piece. A
// byte from 0xC0 up always begins a sequence, and decoding from there on
// looks only at the bytes of that sequence, so the cut changes no result.
size_t CutPoint(const unsigned char *piece, size_t len) {
    for (size_t back = 1; back <= kMaxCarry && back <= len; ++back) {
        unsigned char c = piece[len - back];
        if (c < 0x80) return len;
        if (c >= 0xC0) return SequenceBytes(c) > back ? len - back : len;
    }
    return len;
}

// The state of one load: the piece being decoded and the wide text so far.
struct Reader {
    FILE *file;
    size_t left;          // bytes of the file not read yet
    char *piece;          // kPieceBytes + kMaxCarry
    size_t carried;       // bytes at the front of the piece from the last one
    char16_t *wide;
    size_t units;         // decoded so far, without a terminator
    size_t cap;           // units the wide block holds before its terminator
};

// Decodes the piece's first len bytes (a NUL among them ends the text) and
// moves the bytes after them to the front. Answers false once a NUL ended it.
bool DecodePiece(Reader *r, size_t len, size_t filled) {
    const char *nul = static_cast<const char *>(std::memchr(r->piece, 0, len));
    size_t take = nul ? static_cast<size_t>(nul - r->piece) : len;
    r->units += Xml_Utf8BytesToUtf16(r->piece, take, r->wide + r->units, r->cap - r->units);
    r->carried = nul ? 0 : filled - len;
    std::memmove(r->piece, r->piece + len, r->carried);
    return !nul;
}

// Reads and decodes the whole file. Answers the bytes read in all.
size_t ReadAll(Reader *r) {
    size_t total = 0;
    for (;;) {
        size_t want = r->left < kPieceBytes ? r->left : kPieceBytes;
        size_t got = want ? std::fread(r->piece + r->carried, 1, want, r->file) : 0;
        total += got;
        r->left -= got;
        size_t filled = r->carried + got;
        bool more = got == want && r->left > 0;
        if (!filled) return total;
        if (!DecodePiece(r, more ? CutPoint(reinterpret_cast<unsigned char *>(r->piece), filled) : filled,
                         filled) ||
            !more)
            return total;
    }
}

// From this many bytes of wide text and tree on, the text block is one of
// large pages that also holds the first room of the tree: each of its pages
// is written once, and a fault per small page was a fifth of the load of a
// file of a thousand definitions and more. The tree of a protocol file
// takes about 2.3 bytes per byte of the file.
constexpr size_t kLargeBlockFrom = 1024 * 1024;
constexpr size_t kTreeBytesPerByte = 3;

// The wide text block: with room for the tree behind the text where the
// file is large. Without memory for that, the text alone, as for a small
// file (the room for the tree is a guess that may be more than a file needs).
// Sets the document's text block; none when memory is short.
char16_t *TakeWideBlock(XmlDoc *doc, size_t bytes) {
    if (bytes >= SIZE_MAX / sizeof(char16_t) - 2) return nullptr;
    size_t wideBytes = (bytes + 2) * sizeof(char16_t);
    bool fits = bytes < (SIZE_MAX - wideBytes) / kTreeBytesPerByte;
    size_t total = fits ? wideBytes + bytes * kTreeBytesPerByte : 0;
    if (fits && total >= kLargeBlockFrom) {
        if (char *block = static_cast<char *>(OsAllocLargePages(total))) {
            doc->textBuffer = block;
            doc->textBlockBytes = total;
            XmlArenaGive(&doc->arena, block + wideBytes, total - wideBytes);
            return reinterpret_cast<char16_t *>(block);
        }
    }
    doc->textBuffer = OsAlloc(wideBytes);
    return static_cast<char16_t *>(doc->textBuffer);
}

// The piece buffer and the wide text block, which holds bytes + 1 units: no
// byte yields more than one unit (a 4-byte sequence yields two), and one
// spare NUL unit lies beyond the terminator.
bool TakeBlocks(XmlDoc *doc, Reader *r, size_t bytes) {
    size_t pieceBytes = (bytes < kPieceBytes ? bytes : kPieceBytes) + kMaxCarry;
    r->piece = static_cast<char *>(OsAlloc(pieceBytes));
    if (!r->piece) return false;
    r->wide = TakeWideBlock(doc, bytes);
    if (!r->wide) {
        OsFree(r->piece);
        return false;
    }
    r->cap = bytes;
    return true;
}

// Gives the text block back after a read that delivered nothing.
void DropText(XmlDoc *doc) {
    XmlArenaGive(&doc->arena, nullptr, 0);
    if (doc->textBlockBytes) OsFreeLargePages(doc->textBuffer, doc->textBlockBytes);
    else OsFree(doc->textBuffer);
    doc->textBuffer = nullptr;
    doc->textBlockBytes = 0;
}

}  // namespace

int32_t Xml_LoadFile(XmlDoc *doc, const char16_t *path) {
    if (!doc || !path) return 1;
    doc->status = XML_OK;
    std::setlocale(LC_ALL, "");
    char mbPath[kPathBytes + MB_LEN_MAX];
    if (!PathToMultibyte(path, mbPath)) return Fail(doc, nullptr, XML_ERR_OPEN);
    // A FIFO or a device would hold the start inside fopen or the read.
    FILE *f = OsOpenRegularFile(mbPath);
    if (!f) return Fail(doc, nullptr, XML_ERR_OPEN);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return Fail(doc, f, XML_ERR_OPEN);
    if (size == 0) return Fail(doc, f, XML_OK);
    Reader r{};
    r.file = f;
    r.left = static_cast<size_t>(size);
    if (!TakeBlocks(doc, &r, r.left)) return Fail(doc, f, XML_ERR_NOMEM);
    size_t read = ReadAll(&r);
    std::fclose(f);
    OsFree(r.piece);
    if (read == 0) {
        DropText(doc);
        return -1;
    }
    return Xml_ParseText(doc, static_cast<char16_t *>(doc->textBuffer));
}
