// Generated protocol directories for the benchmarks: n single-frame word
// definitions (a request/response read each, CDATA:W0, W4, ...), written once
// per size into a temporary directory and removed when the program ends.
// Every size is a valid file: a definition whose COBID (0x100 + i) no longer
// fits 11 bits is an extended-identifier one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace bench {

inline std::string WriteProtocolDir(int definitions) {
    char pattern[] = "/tmp/hmican_protocol_XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) std::abort();
    std::string path = std::string(dir) + "/UserProtoInfo.xml";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Protocol>\n<CANOpen>\n<Frame>\n<OpenSet Index=\"0\">\n", f);
    for (int i = 0; i < definitions; ++i) {
        std::fprintf(f,
                     "<Open No=\"%d\" Slave=\"0\" TransType=\"1\" Format=\"0\" CANFramType=\"%d\" "
                     "COBID=\"%08X\" Data=\"0102030405060708\" RespID=\"%08X\" ACKData=\"AA\" "
                     "outTIME=\"500\" bTime=\"1\" OpCtrlBitNo=\"%d\" OpCtrlBitType=\"0\" MulFrameType=\"0\" "
                     "OpLampBitNo=\"%d\" OpLampBitType=\"1\">\n"
                     "  <PartInfo PartAddr=\"CDATA:W%d\" PartType=\"87\" OperType=\"0\" ByteOrder=\"0\" "
                     "DataStart=\"1\" BitStart=\"0\" DataByteLen=\"8\"/>\n</Open>\n",
                     i, 0x100 + i > 0x7FF ? 1 : 0, 0x100 + i, 0x80 + i, i % 256, i % 255, 4 * i);
    }
    std::fputs("</OpenSet>\n</Frame>\n</CANOpen>\n</Protocol>\n", f);
    std::fclose(f);
    return std::string(dir) + "/";
}

// The directory with that many definitions, with its trailing separator.
inline const std::string &ProtocolDir(int definitions) {
    struct Dirs {
        std::map<int, std::string> made;
        ~Dirs() {
            for (auto &[n, dir] : made) {
                std::remove((dir + "UserProtoInfo.xml").c_str());
                rmdir(dir.c_str());
            }
        }
    };
    static Dirs dirs;
    auto it = dirs.made.find(definitions);
    if (it == dirs.made.end()) it = dirs.made.emplace(definitions, WriteProtocolDir(definitions)).first;
    return it->second;
}

inline std::u16string ProtocolDir16(int definitions) {
    const std::string &narrow = ProtocolDir(definitions);
    return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace bench
