// Shared pieces of the data-area steps: where a step lies in its frame image,
// clipped encoding and decoding, and the template lock of a definition.
#pragma once

#include <cstdint>

#include "request/data_area.h"

constexpr int32_t FRAME_IMAGE_BYTES = 8;      // data bytes of one CAN frame
constexpr int32_t MUL_IMAGE_USED = 1785;      // bytes of a multi-frame image in use
constexpr int32_t BIT_READ_WORDS = 893;       // word buffer of a bit read (1786 bytes)
constexpr uint32_t BYTE_ORDER_RAW = 3;        // the bytes' memory image
constexpr uint32_t BYTE_ORDER_BYTES = 4;      // one byte per unit

// First byte (from 1) and byte count of a step in its image. Computed wide so
// that addresses and counts from the host or the file cannot overflow.
struct StepSpan {
    int64_t Pos;
    int64_t Size;
};
StepSpan StepPosition(const FrameDef *def, const DataStep *step, int32_t n);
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
void EncodeStep(const FrameDef *def, const uint16_t *words, int32_t n, int32_t capacity,
                uint8_t *dst);

// 1 while the CTRL bit holds writes back: templates change, nothing is sent.
int WritesStaged(const RequestState *state);

// The working copy of a write step: def copied, the host's words encoded
// for a template of capacity bytes and placed at the step's position by
// insert (when the part has a data start).
typedef int (*InsertFn)(FrameDef *copy, const uint8_t *bytes, int32_t length, int32_t limit);
void PlaceStep(const FrameDef *def, const DataStep *step, const uint16_t *words, int32_t n,
               int32_t capacity, InsertFn insert, FrameDef *copy);

// Sets n host words to 0 (nothing for n below 1).
void ZeroWords(uint16_t *words, int32_t n);

// Holds a definition's template lock for one scope; records without one
// (scratch copies) are not locked.
class TemplateGuard {
public:
    explicit TemplateGuard(const FrameDef *def);
    ~TemplateGuard();
    TemplateGuard(const TemplateGuard &) = delete;
    TemplateGuard &operator=(const TemplateGuard &) = delete;

private:
    OsMutex *lock_;
};

// The word view of a bit part: the definition read or written as the raw
// bytes that hold its bits, from offset 0 of a word address.
void BitWordView(const FrameDef *def, const DataStep *step, int32_t bytes, FrameDef *view,
                 DataStep *wordStep);

// The write steps with the caller holding the definition's template lock.
int WriteSingleLocked(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                      uint16_t *words, int32_t n);
int WriteMulLocked(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                   uint16_t *words, int32_t n);
