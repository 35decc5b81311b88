// Announced sequence-numbered transfers (J1939 broadcast announce), driven
// frame by frame through the link's dispatch: completion at the announced
// size, the PGN filter, gaps, restarts and concurrent senders.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "can/mul_announce.h"
#include "can/mul_session.h"
#include "tests/can/can_rig.h"

namespace {

constexpr uint32_t TP_CM = 0x18ECFF00;
constexpr uint32_t TP_DT = 0x18EBFF00;

std::vector<uint8_t> Payload(int n, int from) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), uint8_t(from));
    return v;
}

// J1939's BAM for payload from source sa: the announcement, then the data
// frames, each 8 bytes, the last padded with FF.
std::vector<CanMsg> Bam(uint8_t sa, const std::vector<uint8_t> &payload, uint32_t pgn = 0xFECA) {
    const int size = int(payload.size());
    const int packets = (size + 6) / 7;
    std::vector<CanMsg> out;
    out.push_back(Msg(TP_CM | sa, {0x20, uint8_t(size), uint8_t(size >> 8), uint8_t(packets), 0xFF,
                                   uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)}, true));
    for (int k = 0; k < packets; ++k) {
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = uint8_t(k + 1);
        for (int i = 0; i < 7 && k * 7 + i < size; ++i) d[size_t(1 + i)] = payload[size_t(k * 7 + i)];
        out.push_back(Msg(TP_DT | sa, d, true));
    }
    return out;
}

class Announce : public ::testing::Test {
protected:
    CanRig rig;

    // A DM1 definition for source sa: data frames TP_DT|sa, announcements TP_CM|sa.
    FrameDef *AddBam(uint8_t sa, bool withPgn = true) {
        FrameDef *def = rig.Add(TP_DT | sa, 0, 1, 1);
        def->CANFramType = 1;
        FrameOptions *a = AddFrameOptions(def);
        EXPECT_NE(a, nullptr);
        if (!a) return def;
        SetId(a->MulAnnounceID, TP_CM | sa);
        a->MulAnnounceIDLen = 4;
        a->MulAnnounceSize = 2;
        a->MulAnnouncePGN[0] = 0xFE;  // written FECA: the same PGN as 00FECA
        a->MulAnnouncePGN[1] = 0xCA;
        a->MulAnnouncePGNLen = withPgn ? 2 : 0;
        return def;
    }
    void Start() {
        ASSERT_TRUE(rig.Prepare());
        ASSERT_EQ(CanLinkStartDetached(rig.link), 1);
    }
    void Feed(const CanMsg &m) { CanLinkDispatch(rig.link, &m); }
    uint64_t Deliveries(const FrameDef *def) { return SessionDoneMark(def, rig.link); }
    std::vector<uint8_t> Delivered(const FrameDef *def) {
        MulFrameSession *s = rig.Session(def);
        return std::vector<uint8_t>(s->Data, s->Data + s->RecvLen);
    }
};

// Sizes around the frame boundaries: delivered on the last data frame, the
// padding dropped, also when the size is a multiple of 7.
TEST_F(Announce, CompletesAtTheAnnouncedSize) {
    FrameDef *def = AddBam(0x80);
    Start();
    uint64_t done = 0;
    for (int size : {9, 14, 20, 1000, 1785}) {
        SCOPED_TRACE(size);
        const std::vector<CanMsg> frames = Bam(0x80, Payload(size, size));
        for (size_t i = 0; i + 1 < frames.size(); ++i) Feed(frames[i]);
        EXPECT_EQ(Deliveries(def), done) << "not before the last frame";
        Feed(frames.back());
        EXPECT_EQ(Deliveries(def), ++done);
        EXPECT_EQ(Delivered(def), Payload(size, size));
    }
}

// Two senders whose frames interleave, each on a definition of its own,
// deliver both transfers whole; with the plain reassembly (one transfer per
// link) each frame of one abandons the other.
TEST_F(Announce, InterleavedSendersDoNotAbandonEachOther) {
    FrameDef *a = AddBam(0x80);
    FrameDef *b = AddBam(0x81);
    Start();
    const std::vector<CanMsg> fa = Bam(0x80, Payload(20, 1)), fb = Bam(0x81, Payload(1000, 7));
    for (size_t i = 0; i < fb.size(); ++i) {
        if (i < fa.size()) Feed(fa[i]);
        Feed(fb[i]);
    }
    EXPECT_EQ(Deliveries(a), 1u);
    EXPECT_EQ(Delivered(a), Payload(20, 1));
    EXPECT_EQ(Deliveries(b), 1u);
    EXPECT_EQ(Delivered(b), Payload(1000, 7));
}

// One definition for every source (RespMask FFFFFF00 over both identifiers):
// the transfers of two senders are collected apart, each delivered whole as
// its last frame arrives.
TEST_F(Announce, OneMaskedDefinitionKeepsEachSenderApart) {
    FrameDef *def = AddBam(0x00);
    FrameOptions *o = def->Options;
    SetId(o->RespMask, 0xFFFFFF00);
    o->RespMaskLen = 4;
    Start();
    const std::vector<CanMsg> fa = Bam(0x80, Payload(20, 1)), fb = Bam(0x81, Payload(1000, 7));
    for (size_t i = 0; i < fb.size(); ++i) {
        if (i < fa.size()) Feed(fa[i]);
        Feed(fb[i]);
        if (i + 1 == fa.size()) {
            EXPECT_EQ(Deliveries(def), 1u) << "the short transfer, at its last frame";
            EXPECT_EQ(Delivered(def), Payload(20, 1));
        }
    }
    EXPECT_EQ(Deliveries(def), 2u);
    EXPECT_EQ(Delivered(def), Payload(1000, 7));
}

// What does not reach a definition: another PGN (unless the definition takes
// every PGN), data without an announcement, a gap in the numbers, a size
// beyond the limit; and a new announcement restarts the sender's transfer.
TEST_F(Announce, FilterGapsAndRestarts) {
    FrameDef *dm1 = AddBam(0x80);
    FrameDef *any = AddBam(0x82, false);
    Start();
    struct Row {
        const char *Name;
        FrameDef *Def;
        uint8_t Sa;
        std::vector<CanMsg> Frames;
        uint64_t Deliveries;
    };
    std::vector<CanMsg> gap = Bam(0x80, Payload(20, 3));
    gap.erase(gap.begin() + 2);
    std::vector<CanMsg> restarted = Bam(0x80, Payload(20, 5));
    const std::vector<CanMsg> second = Bam(0x80, Payload(10, 9));
    restarted.insert(restarted.begin() + 2, second.begin(), second.end());
    std::vector<CanMsg> unannounced = Bam(0x80, Payload(20, 3));
    unannounced.erase(unannounced.begin());
    std::vector<CanMsg> tooLong = Bam(0x80, Payload(20, 3));
    tooLong[0].Data[1] = 0xFA;  // 1786 bytes announced
    tooLong[0].Data[2] = 0x06;
    const Row rows[] = {
        {"another PGN", dm1, 0x80, Bam(0x80, Payload(20, 3), 0xFECB), 0},
        {"every PGN", any, 0x82, Bam(0x82, Payload(20, 3), 0xFECB), 1},
        {"no announcement", dm1, 0x80, unannounced, 0},
        {"a gap", dm1, 0x80, gap, 0},
        {"beyond the limit", dm1, 0x80, tooLong, 0},
        {"restarted", dm1, 0x80, restarted, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Name);
        ResetAnnouncePool(rig.link);
        const uint64_t before = Deliveries(r.Def);
        for (const CanMsg &m : r.Frames) Feed(m);
        EXPECT_EQ(Deliveries(r.Def) - before, r.Deliveries);
    }
    EXPECT_EQ(Delivered(dm1), Payload(10, 9)) << "the restarted sender's second transfer";
}

}  // namespace
