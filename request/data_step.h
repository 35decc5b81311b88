// Shared pieces of the data-area steps: the part a step works on, where a
// step lies in its frame image, clipped encoding and decoding, and the write
// steps that run under a definition's template lock (TemplateGuard, of
// protocol/frame_def.h).
#pragma once

#include <cstdint>

#include "can/recv_table.h"
#include "request/data_area.h"

constexpr int32_t FRAME_IMAGE_BYTES = 8;      // data bytes of one CAN frame
constexpr int32_t MUL_IMAGE_USED = MUL_FIELD_BYTES;  // bytes of a multi-frame image in use
constexpr int32_t BIT_READ_WORDS = 893;       // word buffer of a bit read (1786 bytes)
constexpr uint32_t BYTE_ORDER_RAW = 3;        // the bytes' memory image
constexpr uint32_t BYTE_ORDER_BYTES = 4;      // one byte per unit

// The numbers of the part that a step reads or writes: the definition's own
// PartInfo, or the raw-byte word view of a bit part. Steps take the part
// beside the definition, so that a view never needs a copy of the record.
struct PartView {
    int32_t ByteOrder;
    int32_t DataStart;    // first byte, from 1 (0 or less: none)
    int32_t DataByteLen;  // bytes of the part
};
PartView PartOf(const FrameDef *def);

// First byte (from 1) and byte count of a step in its image. Computed wide so
// that addresses and counts from the host or the file cannot overflow.
struct StepSpan {
    int64_t Pos;
    int64_t Size;
};
StepSpan StepPosition(const PartView &part, const DataStep *step, int32_t n);
// The size of span within an image of limit bytes, cut at the image's end,
// into *size; false when the span starts outside the image or is larger than
// the whole image.
bool FitSpan(const StepSpan &span, int64_t limit, int64_t *size);

// A wide value squeezed into int32 for the record fields; out-of-range values
// stay out of range.
int32_t ClampToInt32(int64_t value);

// Decodes n words from image byte pos (from 1) on. Image bytes up to byte
// validEnd (from 1) are taken, everything after reads as 0. A span of one byte
// gives one zero-extended word. validEnd lies within the widest image (1785
// bytes); words beyond the widest decode are 0.
void DecodeStep(const uint8_t *image, int64_t pos, int64_t size, int64_t validEnd, int32_t n,
                uint32_t byteOrder, uint16_t *words);

// Encodes the host's words for a template of capacity bytes into dst (at
// least capacity + 3 bytes, zero-filled by the caller). DataByteLen 1 takes
// one byte (the high byte of a word above 255). The host's words are never
// changed; only as many as can land in the template are encoded.
void EncodeStep(const PartView &part, const uint16_t *words, int32_t n, int32_t capacity,
                uint8_t *dst);

// 1 while the CTRL bit holds writes back: templates change, nothing is sent.
int WritesStaged(const RequestState *state);


// Sets n host words to 0 (nothing for n below 1).
void ZeroWords(uint16_t *words, int32_t n);

// The word view of a bit part: the bytes that hold its bits, from its data
// start on, read as raw words from offset 0 of the part's word address.
PartView BitWordPart(const FrameDef *def, int32_t bytes);
DataStep BitWordStep(const DataStep *step);

// The read steps on a part of the definition (its own, or a view).
int ReadSinglePart(CanLink *link, const FrameDef *def, const PartView &part, const DataStep *step,
                   uint16_t *words, int32_t n);
int ReadMulPart(CanLink *link, const FrameDef *def, const PartView &part, const DataStep *step,
                uint16_t *words, int32_t n);

// When a request went out: the table's store count and the tick, both taken
// before the send, so that the answer (stored after it) is always later than
// the mark, while an answer to an earlier request stored in the same tick is
// not. Wanted: a write that waits for its acknowledgement once its
// template lock is down.
struct SentAt {
    uint64_t Mark;
    uint32_t Tick;
    int32_t Wanted;
};
// Success when data that accept takes (any, when null) was stored into entry
// after the send and within outTime ms of it, its data then in image; a wait
// in vain clears the entry's StoreTick.
int WaitAnswer(CanLink *link, IdEntry *entry, const SentAt &at, int32_t outTime, uint8_t *image,
               AnswerAccept accept, const FrameDef *def);

// A change of a definition's template that a write step makes in place,
// with the definition's lock held, once the write goes ahead. Apply null:
// the template goes out as it is.
struct TemplateChange {
    void (*Apply)(const void *arg, FrameDef *def);
    const void *Arg;
};

// The host's words of a word write, placed at the step's position of the
// part; Apply functions for the two templates.
struct WordPlacement {
    PartView Part;
    const DataStep *Step;
    const uint16_t *Words;
    int32_t N;
};
void PlaceWordsInData(const void *placement, FrameDef *def);
void PlaceWordsInMulDataRsp(const void *placement, FrameDef *def);

// The body of both: the words encoded for a template of Capacity bytes and
// placed by insert (InsertFrameData, InsertMulData) at the step's position,
// when the part has a data start.
typedef int (*InsertFn)(uint8_t *tpl, int32_t pos, const uint8_t *bytes, int32_t length, int32_t limit);
template <int32_t Capacity>
void PlaceWords(const WordPlacement &w, uint8_t *tpl, InsertFn insert) {
    if (w.Part.DataStart <= 0) return;
    uint8_t bytes[Capacity + 7] = {};
    EncodeStep(w.Part, w.Words, w.N, Capacity, bytes);
    const StepSpan span = StepPosition(w.Part, w.Step, w.N);
    insert(tpl, ClampToInt32(span.Pos), bytes, ClampToInt32(span.Size), w.Part.DataByteLen);
}

// A write whose frame the adapter refused: unlike a write that fails its
// checks (which leaves the lamp alone), the exchange with the device failed,
// so the definition's lamp is lit as for a failed read. Answers 0.
int RefusedWrite(CanLink *link, const FrameDef *def);

// The write steps with the caller holding the definition's template lock:
// checks, the change, the send.
// A write that waits for its acknowledgement (AckWait) marks *ack before its
// send; the caller waits with AwaitAcknowledge once the lock is down.
int WriteSingleLocked(CanLink *link, RequestState *state, FrameDef *def, const DataStep *step,
                      const TemplateChange &change, SentAt *ack);
int WriteMulLocked(CanLink *link, RequestState *state, FrameDef *def, const DataStep *step,
                   const TemplateChange &change, SentAt *ack);
// The result of a write step once its acknowledgement (when *ack wants one)
// came: 0 when none came within outTIME or a negative answer came.
int AwaitAcknowledge(CanLink *link, const FrameDef *def, const SentAt &ack, int result);
