#include "tools/hmihost/sim/sim_rules.h"

#include <cstring>
#include <sstream>

#include "tools/hmihost/console/text_input.h"

namespace hmihost {

namespace {

bool ParseMs(const std::string &s, unsigned &out, std::string &err) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
        err = "'" + s + "' is not a number of milliseconds";
        return false;
    }
    out = static_cast<unsigned>(std::stoul(s));
    return true;
}

// Words after the frames of a rule: an optional "delay MS".
bool ParseTail(const std::vector<std::string> &w, size_t &i, SimRule &r, std::string &err) {
    if (i < w.size() && w[i] == "delay") {
        if (i + 1 >= w.size()) {
            err = "'delay' needs a number of milliseconds";
            return false;
        }
        if (!ParseMs(w[i + 1], r.delayMs, err)) return false;
        i += 2;
    }
    if (i < w.size()) {
        err = "unexpected '" + w[i] + "'";
        return false;
    }
    return true;
}

bool ParseReplies(const std::vector<std::string> &w, size_t i, SimRule &r, std::string &err) {
    while (i < w.size() && w[i] != "delay") {
        FrameText t;
        if (!ParseFrameText(w[i], t, err, false, true)) return false;
        r.sends.push_back(t);
        ++i;
    }
    if (r.sends.empty()) {
        err = "'reply' needs at least one frame";
        return false;
    }
    return ParseTail(w, i, r, err);
}

bool ParseMulti(const std::vector<std::string> &w, size_t i, SimRule &r, std::string &err) {
    if (i >= w.size() || (w[i] != "seq" && w[i] != "plain")) {
        err = "'reply-multi' needs the layout 'seq' or 'plain'";
        return false;
    }
    r.seq = w[i] == "seq";
    if (++i >= w.size()) {
        err = "'reply-multi' needs a payload ID#HEX";
        return false;
    }
    FrameText t;
    if (!ParseFrameText(w[i], t, err, false, true, 1785)) return false;
    if (t.rtr || t.bytes.empty()) {
        err = "'reply-multi' needs a payload of data bytes";
        return false;
    }
    r.sends.push_back(t);
    return ParseTail(w, ++i, r, err);
}

// An identifier alone, written as in a frame: 3 hex digits standard, 8 extended.
bool ParseIdentifier(const std::string &word, FrameText &out, std::string &err) {
    if (word.find('#') != std::string::npos) {
        err = "'" + word + "' is a frame; an identifier is written without '#'";
        return false;
    }
    return ParseFrameText(word + "#", out, err, false, false);
}

bool ParseAbort(const std::vector<std::string> &w, size_t i, SimRule &r, std::string &err) {
    if (i + 1 >= w.size()) {
        err = "'abort' needs the answer's identifier and the abort code, e.g. 'abort 581 06020000'";
        return false;
    }
    FrameText id;
    if (!ParseIdentifier(w[i], id, err)) return false;
    r.sends.push_back(id);
    const std::string &code = w[i + 1];
    if (code.size() != 8 || code.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        err = "abort code '" + code + "' must be 8 hex digits, as CANopen writes them (06020000)";
        return false;
    }
    r.abortCode = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
    i += 2;
    return ParseTail(w, i, r, err);
}

bool ParseIdentifiers(const std::vector<std::string> &w, size_t i, SimRule &r, std::string &err) {
    for (; i < w.size(); ++i) {
        FrameText id;
        if (!ParseIdentifier(w[i], id, err)) return false;
        r.sends.push_back(id);
    }
    if (r.sends.empty()) {
        err = "'" + w[2] + "' needs the identifiers of periodic frames, e.g. '" + w[2] + " 181'";
        return false;
    }
    r.delayMs = 0;  // acts at once
    return true;
}

bool ParseOn(const std::vector<std::string> &w, SimRule &r, std::string &err) {
    if (w.size() < 3) {
        err = "'on' needs a frame and then 'reply', 'reply-multi', 'abort', 'silent', 'stop' or 'start'";
        return false;
    }
    if (!ParseFrameText(w[1], r.match, err, true, false)) return false;
    const std::string &action = w[2];
    if (action == "reply") {
        r.kind = SimRule::Reply;
        return ParseReplies(w, 3, r, err);
    }
    if (action == "reply-multi") {
        r.kind = SimRule::ReplyMulti;
        return ParseMulti(w, 3, r, err);
    }
    if (action == "abort") {
        r.kind = SimRule::Abort;
        return ParseAbort(w, 3, r, err);
    }
    if (action == "silent") {
        r.kind = SimRule::Silent;
        size_t i = 3;
        return ParseTail(w, i, r, err);
    }
    if (action == "stop" || action == "start") {
        r.kind = action == "stop" ? SimRule::Stop : SimRule::Start;
        return ParseIdentifiers(w, 3, r, err);
    }
    err = "unknown action '" + action + "' (expected reply, reply-multi, abort, silent, stop or start)";
    return false;
}

bool ParseEvery(const std::vector<std::string> &w, SimRule &r, std::string &err) {
    if (w.size() < 4 || w[2] != "send") {
        err = "expected 'every MS send FRAME...'";
        return false;
    }
    r.kind = SimRule::Every;
    if (!ParseMs(w[1], r.periodMs, err)) return false;
    if (r.periodMs == 0) {
        err = "'every' needs a period above 0 ms";
        return false;
    }
    size_t end = w.size();
    if (w.back() == "paused") {
        r.paused = true;
        --end;
    }
    for (size_t i = 3; i < end; ++i) {
        FrameText t;
        if (!ParseFrameText(w[i], t, err, false, false)) return false;
        r.sends.push_back(t);
    }
    if (r.sends.empty()) {
        err = "expected 'every MS send FRAME...'";
        return false;
    }
    return true;
}

bool SameIdentifier(const FrameText &a, const FrameText &b) { return a.id == b.id && a.ext == b.ext; }

// A stop or start that names an identifier no periodic frame has is a typo:
// it would do nothing.
bool CheckStopStart(const SimFile &sim, int &line, std::string &err) {
    for (const SimRule &r : sim.rules) {
        if (r.kind != SimRule::Stop && r.kind != SimRule::Start) continue;
        for (const FrameText &id : r.sends) {
            bool sent = false;
            for (const SimRule &e : sim.rules)
                for (const FrameText &t : e.sends) sent = sent || (e.kind == SimRule::Every && SameIdentifier(t, id));
            if (!sent) {
                CanFrame f;
                f.id = id.id;
                f.ext = id.ext;
                std::string text = FormatFrame(f);
                line = r.line;
                err = "no 'every' rule sends frames of " +
                      text.substr(0, text.find('#'));
                return false;
            }
        }
    }
    return true;
}

bool ParseLine(const std::vector<std::string> &w, SimFile &out, unsigned &defaultDelay, int lineNo,
               std::string &err) {
    SimRule r;
    r.line = lineNo;
    r.delayMs = defaultDelay;
    if (w[0] == "delay") {
        if (w.size() != 2) {
            err = "expected 'delay MS'";
            return false;
        }
        return ParseMs(w[1], defaultDelay, err);
    }
    bool ok;
    if (w[0] == "on")
        ok = ParseOn(w, r, err);
    else if (w[0] == "every")
        ok = ParseEvery(w, r, err);
    else {
        err = "unknown rule '" + w[0] + "' (expected on, every or delay)";
        return false;
    }
    if (ok) out.rules.push_back(r);
    return ok;
}

}  // namespace

bool ParseSimText(const std::string &text, SimFile &out, std::string &err, const std::string &name) {
    auto place = [&name](int line) { return name.empty() ? "line " + std::to_string(line) + ": " : name + ":" + std::to_string(line) + ": "; };
    out = SimFile{};
    std::istringstream in(text);
    std::string line;
    unsigned defaultDelay = 0;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        std::vector<std::string> w = LineWords(line);
        if (w.empty()) continue;
        std::string why;
        if (!ParseLine(w, out, defaultDelay, lineNo, why)) {
            err = place(lineNo) + why;
            return false;
        }
    }
    int at = 0;
    std::string why;
    if (CheckStopStart(out, at, why)) return true;
    err = place(at) + why;
    return false;
}

bool LoadSimFile(const std::string &path, SimFile &out, std::string &err) {
    std::string text;
    std::string why;
    if (!ReadWholeFile(path, text, &why)) {
        err = "cannot open simulation file: " + why;
        return false;
    }
    return ParseSimText(text, out, err, path);
}

std::vector<CanFrame> MultiFrames(const SimRule &rule, const CanFrame &request) {
    std::vector<CanFrame> frames;
    if (rule.sends.empty()) return frames;
    const FrameText &t = rule.sends[0];
    std::vector<uint8_t> payload = ResolveBytes(t, request);
    size_t chunk = rule.seq ? 7 : 8;
    uint8_t seqNo = 0;
    for (size_t pos = 0; pos < payload.size(); pos += chunk) {
        CanFrame f;
        f.id = t.id;
        f.ext = t.ext;
        size_t n = payload.size() - pos < chunk ? payload.size() - pos : chunk;
        uint8_t *dst = f.data;
        if (rule.seq) *dst++ = ++seqNo;
        std::memcpy(dst, payload.data() + pos, n);
        f.len = static_cast<uint8_t>(n + (rule.seq ? 1 : 0));
        frames.push_back(f);
    }
    return frames;
}

CanFrame AbortFrame(const SimRule &rule, const CanFrame &request) {
    CanFrame f;
    if (rule.sends.empty()) return f;
    f.id = rule.sends[0].id;
    f.ext = rule.sends[0].ext;
    f.len = 8;
    f.data[0] = 0x80;
    for (int i = 1; i < 4; ++i) f.data[i] = request.rtr || i >= request.len ? 0 : request.data[i];
    for (int i = 0; i < 4; ++i) f.data[4 + i] = static_cast<uint8_t>(rule.abortCode >> (8 * i));
    return f;
}

}  // namespace hmihost
