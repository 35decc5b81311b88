// What the tool says beside the driver's answer to a request, where the
// answer alone misleads: a read of addresses no definition covers answers 1
// with zeros, a write that only a read definition covers changes that
// definition's request template, a write to a slave definition fails while
// the device has not asked. The driver's answers stay as they are; these are
// extra lines. The lookup is the driver's own (FindPartDef, through the
// index its start builds), over the definitions its loader makes of the
// protocol file, with their file lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frame_def.h"
#include "request/request.h"

namespace hmicheck {

class RequestNotes {
public:
    RequestNotes() = default;
    RequestNotes(const RequestNotes &) = delete;
    RequestNotes &operator=(const RequestNotes &) = delete;
    ~RequestNotes();

    // Reads the definitions the driver reads from dir; false when it cannot
    // (then For answers nothing).
    bool Load(const std::string &dir, int32_t openSet);
    // The same, put off until the first data-area request asks for notes,
    // so that a session's start does not pay for reading a large file twice.
    void LoadLater(const std::string &dir, int32_t openSet);

    // Lines for a request of count units at the packed address (an
    // HmiAddress) in direction 0 (read) or 1 (write) that answered answer;
    // served, when given, gets the definitions that served it, each once.
    std::vector<std::string> For(uint64_t address, int32_t direction, int32_t count, int32_t answer,
                                 std::vector<const FrameDef *> *served = nullptr);

private:
    struct Place {
        const FrameDef *def;
        int line;
        std::string span;  // "CDATA:W100 to W101"
        uint32_t key;      // area << 8 | type, 0 when the part covers nothing
        uint32_t start;
        uint64_t end;
    };
    std::string Nearest(uint32_t key, uint32_t unit) const;
    const Place *PlaceOf(const FrameDef *def) const;
    void Unload();

    bool pending_ = false;  // LoadLater was asked and For has not loaded yet
    std::string dir_;
    int32_t openSet_ = 0;
    FrameDef *list_ = nullptr;
    RequestState state_{};
    bool prepared_ = false;
    std::vector<Place> places_;  // in file order, one per definition
    std::string path_;
};

}  // namespace hmicheck
