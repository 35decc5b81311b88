// LoadFrameDefs: the file choice and the walk down to the CANOpen element.
#include <clocale>
#include <cstdio>

#include "os/os.h"
#include "os/text16.h"
#include "protocol/loader.h"
#include "protocol/tag_dict.h"
#include "xml/xml_doc.h"
#include "xml/xml_parse.h"

namespace {

constexpr size_t PATH_MAX_UNITS = PROTO_PATH_UNITS - 1;
// The probe's multibyte path: 259 bytes and the terminator. The conversion
// gets more room than that so that a longer path is seen as too long instead
// of being cut to a name that may belong to another file.
constexpr size_t PROBE_PATH_BYTES = PROTO_PATH_UNITS;
constexpr size_t PROBE_BUFFER_BYTES = 4 * PROTO_PATH_UNITS;

// path := dir + name, cut to PATH_MAX_UNITS units, terminated.
void JoinPath(char16_t *path, const char16_t *dir, const char16_t *name) {
    size_t n = 0;
    for (; dir && n < PATH_MAX_UNITS && *dir; ++dir) path[n++] = *dir;
    for (; n < PATH_MAX_UNITS && *name; ++name) path[n++] = *name;
    path[n] = 0;
}

// Whether the file opens for reading as a regular file, under the current
// locale's multibyte form of its name. A name that has no such form, or needs
// more than the probe's bytes, counts as not there; so does a FIFO or a
// device, which would hold the start.
bool FileOpens(const char16_t *path) {
    char mb[PROBE_BUFFER_BYTES];
    size_t len = Text16PathToMultibyte(mb, sizeof mb, path);
    if (len == static_cast<size_t>(-1) || len >= PROBE_PATH_BYTES) return false;
    mb[len] = '\0';
    FILE *file = OsOpenRegularFile(mb);
    if (!file) return false;
    std::fclose(file);
    return true;
}

}  // namespace

int32_t ChooseProtocolFile(const char16_t *dir, char16_t path[PROTO_PATH_UNITS]) {
    char16_t base[PROTO_PATH_UNITS];
    JoinPath(base, dir, u"");
    std::setlocale(LC_ALL, "");
    JoinPath(path, base, u"CanOpenInfo.xml");
    if (FileOpens(path)) return PROTO_MODE_CANOPEN;
    JoinPath(path, base, u"UserProtoInfo.xml");
    return PROTO_MODE_USER;
}

FrameDef *LoadFrameDefs(const char16_t *protocolDir, int32_t openSetSelector) {
    if (!protocolDir) return nullptr;
    char16_t path[PROTO_PATH_UNITS];
    int32_t mode = ChooseProtocolFile(protocolDir, path);

    XmlDoc *doc = Xml_Create();
    if (!doc) return nullptr;
    // The tag lookups below are a binary search: only sound on a sorted table.
    if (!TagDictCheck(TagDict, TAG_DICT_COUNT) || Xml_LoadFile(doc, path) != 0 || Xml_GotoRoot(doc) != 0 ||
        Xml_GotoFirstChild(doc) != 0) {
        Xml_Free(doc);
        return nullptr;
    }
    FrameDef *list = nullptr;
    do {
        if (TagLookup(Xml_GetName(doc)) == TAG_CANOpen) {
            FreeFrameList(list);
            list = BuildFrameList(doc, openSetSelector, mode);
        }
    } while (Xml_GotoNextSibling(doc) == 0);
    Xml_Free(doc);
    // The document was several times the size of the list built after it,
    // and its freed memory would otherwise stay resident under the list.
    OsReleaseFreeMemory();
    return list;
}
