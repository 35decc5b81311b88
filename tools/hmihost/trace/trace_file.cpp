/*
 * Chooses a trace format by the path's extension and writes frames in it. OpenTraceFile finds the
 * row in kKinds, makes the TraceFile subclass, opens the output and writes Header once; after
 * that, Write puts out what the subclass's Record returns. The subclasses only build bytes, while
 * the base class owns the FILE and closes it. A new format needs a subclass and a row in kKinds.
 */
#include "tools/hmihost/trace/trace_file.h"

#include "tools/hmihost/trace/output_file.h"

#include <cstdio>
#include <ctime>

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

// The record layout has no field for the direction or the interface, so neither is kept.
class PcapFile : public TraceFile {
    std::string Record(uint64_t micros, const CanFrame &f, bool) const override { return PcapRecord(micros, f); }
    std::string Header() const override { return PcapFileHeader(); }
};

class PcapngFile : public TraceFile {
public:
    explicit PcapngFile(std::string iface) : iface_(std::move(iface)) {}
    std::string Record(uint64_t micros, const CanFrame &f, bool fromDriver) const override {
        return PcapngRecord(micros, f, fromDriver);
    }
    std::string Header() const override { return PcapngFileHeader(iface_); }

private:
    std::string iface_;
};

// Times count from the file's start, which its date line gives (local time,
// as log2asc writes it).
class AscFile : public TraceFile {
public:
    // The start is taken once, at construction, so that the date in Header and the offsets in
    // Record refer to the same moment.
    AscFile() : start_(WallClockMicros()) {}
    std::string Record(uint64_t micros, const CanFrame &f, bool fromDriver) const override {
        // The wall clock can be set back, and an unsigned difference would then wrap to a huge
        // number; such frames get time 0.
        return AscLine(micros > start_ ? micros - start_ : 0, f, fromDriver) + '\n';
    }
    std::string Header() const override {
        std::time_t t = static_cast<std::time_t>(start_ / 1000000);
        char date[64] = "";
        // localtime may return null; date then stays empty and the line is still written.
        if (const std::tm *local = std::localtime(&t)) std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", local);
        return std::string("date ") + date + "\nbase hex  timestamps absolute\nno internal events logged\n";
    }

private:
    uint64_t start_;
};

// Only s is folded to lower case, so tail must be given in lower case: "RUN.LOG" matches ".log".
// The folding covers ASCII letters only.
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
};

// The whole ending is compared, so "x.pcapng" does not match ".pcap" and the order of rows does
// not affect the choice. It does set the order in TraceExtensions. The lambdas capture nothing,
// which lets them convert to plain function pointers.
const FileKind kKinds[] = {
    {".log", [](const std::string &iface) -> std::unique_ptr<TraceFile> { return std::make_unique<CandumpFile>(iface); }},
    {".asc", [](const std::string &) -> std::unique_ptr<TraceFile> { return std::make_unique<AscFile>(); }},
    {".pcap", [](const std::string &) -> std::unique_ptr<TraceFile> { return std::make_unique<PcapFile>(); }},
    {".pcapng", [](const std::string &iface) -> std::unique_ptr<TraceFile> { return std::make_unique<PcapngFile>(iface); }},
};

}  // namespace

TraceFile::~TraceFile() {
    // out_ is null when OpenOutputFile has failed, and fclose must not be given null.
    if (out_) std::fclose(out_);
}

void TraceFile::Write(uint64_t micros, const CanFrame &f, bool fromDriver) {
    // Flushed frame by frame: a trace is read while the session runs, and
    // what was seen before a crash is what matters most.
    const std::string record = Record(micros, f, fromDriver);
    // out_ must be open here; OpenTraceFile returns an object only once it is.
    std::fwrite(record.data(), 1, record.size(), out_);
    std::fflush(out_);
}

std::unique_ptr<TraceFile> OpenTraceFile(const std::string &path, const std::string &iface, std::string &err) {
    for (const FileKind &k : kKinds) {
        if (!EndsWithNoCase(path, k.extension)) continue;
        std::unique_ptr<TraceFile> file = k.make(iface);
        std::string why;
        file->out_ = OpenOutputFile(path, why);
        if (!file->out_) {
            err = "cannot write the trace file: " + why;
            return nullptr;
        }
        const std::string header = file->Header();
        // The flush brings out a write error such as a full disk now, while it can still be
        // reported through err. Returning null destroys file, which closes out_.
        if (std::fwrite(header.data(), 1, header.size(), file->out_) != header.size() || std::fflush(file->out_) != 0) {
            err = "cannot write the trace file '" + path + "'";
            return nullptr;
        }
        return file;
    }
    err = "the trace file '" + path + "' has none of the known extensions " + TraceExtensions() +
          " ('-' for the live view)";
    return nullptr;
}

std::string TraceExtensions() {
    std::string s;
    for (const FileKind &k : kKinds) s.append(s.empty() ? "" : ", ").append(k.extension);
    return s;
}

std::string AscLine(uint64_t micros, const CanFrame &f, bool fromDriver) {
    char line[128];
    char id[16];
    // The suffix x marks an extended identifier: 18DA10F1 becomes "18DA10F1x".
    std::snprintf(id, sizeof id, "%X%s", static_cast<unsigned>(f.id), f.ext ? "x" : "");
    int n = std::snprintf(line, sizeof line, "%4llu.%06llu 1  %-15s %s   ", static_cast<unsigned long long>(micros / 1000000),
                          static_cast<unsigned long long>(micros % 1000000), id, fromDriver ? "Tx" : "Rx");
    // n is the untruncated length, and it fits: the seconds of a 64-bit microsecond count have at
    // most 14 digits. The text is copied out, so line can be reused for the data bytes below.
    std::string s(line, static_cast<size_t>(n));
    // A remote frame ends with its length, as it carries no data.
    if (f.rtr) return s + "r " + std::to_string(f.len);
    s += "d " + std::to_string(f.len);
    for (int i = 0; i < f.len && i < 8; ++i) {
        std::snprintf(line, sizeof line, " %02X", f.data[i]);
        s += line;
    }
    return s;
}

std::string CandumpLogLine(uint64_t micros, const std::string &iface, const CanFrame &f, bool fromDriver) {
    return CandumpLine(micros, iface, f) + (fromDriver ? " T" : " R");
}

}  // namespace hmihost
