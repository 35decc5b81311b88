#include "tools/hmihost/trace/trace_file.h"

#include "tools/hmihost/trace/pcap_format.h"
#include "tools/hmihost/trace/trace_format.h"

namespace hmihost {

namespace {

class CandumpFile : public TraceFile {
public:
    explicit CandumpFile(std::string iface) : iface_(std::move(iface)) {}
    std::string Record(uint64_t micros, const CanFrame &f, bool fromDriver) const override {
        return CandumpLogLine(micros, iface_, f, fromDriver) + '\n';
    }

private:
    std::string iface_;
};

class PcapFile : public TraceFile {
    std::string Record(uint64_t micros, const CanFrame &f, bool) const override { return PcapRecord(micros, f); }
};

class PcapngFile : public TraceFile {
    std::string Record(uint64_t micros, const CanFrame &f, bool fromDriver) const override {
        return PcapngRecord(micros, f, fromDriver);
    }
};

bool EndsWithNoCase(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

struct FileKind {
    const char *extension;
    std::unique_ptr<TraceFile> (*make)(const std::string &iface);
    std::string (*header)(const std::string &iface);
};

const FileKind kKinds[] = {
    {".pcapng", [](const std::string &) -> std::unique_ptr<TraceFile> { return std::make_unique<PcapngFile>(); },
     PcapngFileHeader},
    {".pcap", [](const std::string &) -> std::unique_ptr<TraceFile> { return std::make_unique<PcapFile>(); },
     [](const std::string &) { return PcapFileHeader(); }},
    {"", [](const std::string &iface) -> std::unique_ptr<TraceFile> { return std::make_unique<CandumpFile>(iface); },
     [](const std::string &) { return std::string(); }},
};

}  // namespace

void TraceFile::Write(uint64_t micros, const CanFrame &f, bool fromDriver) {
    // Flushed frame by frame: a trace is read while the session runs, and
    // what was seen before a crash is what matters most.
    out_ << Record(micros, f, fromDriver) << std::flush;
}

std::unique_ptr<TraceFile> OpenTraceFile(const std::string &path, const std::string &iface, std::string &err) {
    for (const FileKind &k : kKinds) {
        if (!EndsWithNoCase(path, k.extension)) continue;
        std::unique_ptr<TraceFile> file = k.make(iface);
        file->out_.open(path, std::ios::binary | std::ios::trunc);
        if (file->out_) file->out_ << k.header(iface) << std::flush;
        if (!file->out_) {
            err = "cannot write the trace file '" + path + "'";
            return nullptr;
        }
        return file;
    }
    return nullptr;  // not reached: the last kind takes every name
}

std::string CandumpLogLine(uint64_t micros, const std::string &iface, const CanFrame &f, bool fromDriver) {
    return CandumpLine(micros, iface, f) + (fromDriver ? " T" : " R");
}

}  // namespace hmihost
