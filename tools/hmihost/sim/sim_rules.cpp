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

bool ParseOn(const std::vector<std::string> &w, SimRule &r, std::string &err) {
    if (w.size() < 3) {
        err = "'on' needs a frame and then 'reply', 'reply-multi' or 'silent'";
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
    if (action == "silent") {
        r.kind = SimRule::Silent;
        size_t i = 3;
        return ParseTail(w, i, r, err);
    }
    err = "unknown action '" + action + "' (expected reply, reply-multi or silent)";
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
    for (size_t i = 3; i < w.size(); ++i) {
        FrameText t;
        if (!ParseFrameText(w[i], t, err, false, false)) return false;
        r.sends.push_back(t);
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

bool ParseSimText(const std::string &text, SimFile &out, std::string &err) {
    out = SimFile{};
    std::istringstream in(text);
    std::string line;
    unsigned defaultDelay = 0;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        std::vector<std::string> w = LineWords(line);
        if (w.empty()) continue;
        std::string why;
        if (!ParseLine(w, out, defaultDelay, lineNo, why)) {
            err = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    return true;
}

bool LoadSimFile(const std::string &path, SimFile &out, std::string &err) {
    std::string text;
    std::string why;
    if (!ReadWholeFile(path, text, &why)) {
        err = "cannot open simulation file: " + why;
        return false;
    }
    if (!ParseSimText(text, out, err)) {
        err = path + ": " + err;
        return false;
    }
    return true;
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

}  // namespace hmihost
