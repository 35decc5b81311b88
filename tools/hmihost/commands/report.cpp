/*
 * Renders command outcomes and live bus frames as text, JSON or CSV. The format is fixed at
 * construction, while the word view may change between calls and affects only later lines. Command
 * and Frame each pick the form and build the line; both CSV forms share one column layout and
 * leave empty what does not apply.
 */
#include "tools/hmihost/commands/report.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "tools/hmihost/trace/trace_format.h"

namespace hmihost {

namespace {

using Json = nlohmann::ordered_json;

// Both CsvRow calls below list their fields in this order, ten each, so a column added here must
// be added in both.
const char *const kCsvColumns = "time,command,address,count,result,ms,words,frame,direction,text";

// Microsecond resolution is what the clocks give; more digits are noise.
double Round6(double v) { return std::round(v * 1e6) / 1e6; }

// A field holding a comma, quote or line break is quoted and its quotes are doubled: a"b becomes
// "a""b".
std::string CsvField(const std::string &s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q.append(c == '"' ? 2 : 1, c);
    return q + '"';
}

std::string CsvRow(std::initializer_list<std::string> fields) {
    std::string row;
    // A flag rather than a test for an empty row, because an empty first field still needs its
    // comma.
    bool first = true;
    for (const std::string &f : fields) {
        if (!first) row += ',';
        first = false;
        row += CsvField(f);
    }
    return row;
}

std::string Number(double v) {
    // Going through the JSON library spells numbers in CSV just as in the JSON output.
    Json j = Round6(v);
    return j.dump();
}

// Words for scripts: the plain number, or the text in the hex view.
std::string WordsText(const std::vector<WordValue> &values) {
    // Blanks between the words keep the list in one CSV field without quoting.
    std::string s;
    for (const WordValue &v : values) s.append(s.empty() ? "" : " ").append(v.hex ? v.text : std::to_string(v.number));
    return s;
}

// CSV has one text column: the message, then the notes, "; " between them.
std::string Joined(const std::string &text, const std::vector<std::string> &notes) {
    std::string s = text;
    for (const std::string &n : notes) s.append(s.empty() ? "" : "; ").append(n);
    return s;
}

// Indent -1 keeps the object on one line. The replace handler substitutes invalid UTF-8, where the
// default would throw.
std::string Dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

bool ParseOutputFormat(std::string_view name, OutputFormat &out) {
    static const struct { const char *name; OutputFormat format; } kFormats[] = {
        {"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {"csv", OutputFormat::Csv}};
    for (const auto &f : kFormats) {
        if (name == f.name) {
            out = f.format;
            return true;
        }
    }
    return false;
}

std::string Report::Header() const { return format_ == OutputFormat::Csv ? kCsvColumns : ""; }

// "read  CDATA:W100  -> 1 ok:  0x04B0 (1200)", "write CDATA:W200 0x05DC (1500)  -> 1 ok"
std::string Report::Text(const Outcome &o, double sinceStart) const {
    // An outcome without a result, such as a plain message, prints as its text alone.
    if (!o.hasResult) return o.text;
    // An address marks a read, write or watch; otherwise the command's name and its frame take
    // that place.
    bool request = !o.address.empty();
    char at[32] = "";
    if (o.timed) std::snprintf(at, sizeof at, "%.3f  ", sinceStart);
    // Appended piece by piece: GCC 12 at -O2 raises a false -Wrestrict on
    // "literal" + std::string temporaries here.
    std::string s = at;
    s += request ? (o.isWrite ? "write " : "read  ") : o.command + "  ";
    s += request ? o.address : o.frame;
    // Only reads show the count, since a write lists its values.
    if (request && !o.isWrite && o.count > 1) s.append(" [").append(std::to_string(o.count)).append("]");
    std::vector<WordValue> values = ViewWords(o.words, view_);
    if (o.isWrite)
        for (const WordValue &v : values) s.append(" ").append(v.text);
    if (o.result == 1)
        s += "  -> 1 ok";
    else
        s.append("  -> ").append(std::to_string(o.result)).append(" failed");
    // Read words follow the result: ":  " before the first, ", " before the others.
    if (!o.isWrite)
        for (size_t i = 0; i < values.size(); ++i) s.append(i ? ", " : ":  ").append(values[i].text);
    if (!o.text.empty()) s.append("  (").append(o.text).append(")");
    for (const std::string &note : o.notes) s.append("\n  note: ").append(note);
    return s;
}

std::string Report::Command(const Outcome &o, double sinceStart) const {
    if (format_ == OutputFormat::Text) return Text(o, sinceStart);
    std::vector<WordValue> values = ViewWords(o.words, view_);
    if (format_ == OutputFormat::Csv) {
        // hasResult decides whether the result appears, so a failure still shows its 0, while a
        // count of 0 or a negative time gives an empty field.
        return CsvRow({Number(sinceStart), o.command, o.address, o.count ? std::to_string(o.count) : "",
                       o.hasResult ? std::to_string(o.result) : "", o.ms >= 0 ? Number(o.ms) : "",
                       WordsText(values), o.frame, "", Joined(o.text, o.notes)});
    }
    Json j;
    // The ordered JSON type keeps insertion order, so the order of these assignments is the key
    // order in the output.
    j["time"] = Round6(sinceStart);
    j["command"] = o.command;
    if (!o.address.empty()) j["address"] = o.address, j["count"] = o.count;
    if (!o.frame.empty()) j["frame"] = o.frame;
    if (o.hasResult) j["result"] = o.result, j["ok"] = o.result == 1;
    if (o.ms >= 0) j["ms"] = Round6(o.ms);
    if (!o.address.empty()) {
        j["words"] = o.words;
        // In the Both and Unsigned views the numbers equal the raw words, so "values" is added
        // only for the others. Hex entries are strings, and in s32 two words give one value.
        if (view_ != WordView::Both && view_ != WordView::Unsigned) {
            Json shown = Json::array();
            for (const WordValue &v : values) shown.push_back(v.hex ? Json(v.text) : Json(v.number));
            j["view"] = WordViewName(view_);
            j["values"] = shown;
        }
    }
    if (!o.text.empty()) j["text"] = o.text;
    if (!o.notes.empty()) j["notes"] = o.notes;
    return Dump(j);
}

std::string Report::Frame(uint64_t sinceStartMicros, const CanFrame &f, bool fromDriver) const {
    // Microseconds to seconds: 1500000 becomes 1.5.
    double t = static_cast<double>(sinceStartMicros) / 1e6;
    std::string text = FormatFrame(f);
    const char *direction = fromDriver ? "T" : "R";
    if (format_ == OutputFormat::Text) return "        " + LiveLine(sinceStartMicros, fromDriver, f);
    if (format_ == OutputFormat::Csv) return CsvRow({Number(t), "frame", "", "", "", "", "", text, direction, ""});
    std::string data;
    // Takes what follows '#': 123#11223344 gives 11223344. A remote frame has R there, so its data
    // stays empty.
    if (!f.rtr) data = text.substr(text.find('#') + 1);
    Json j;
    j["time"] = Round6(t);
    j["frame"] = text;
    j["direction"] = direction;
    j["id"] = f.id;
    j["extended"] = f.ext;
    j["remote"] = f.rtr;
    j["length"] = f.len;
    j["data"] = data;
    return Dump(j);
}

}  // namespace hmihost
