#pragma once
// The coding engine (src/engine/): the range coder, the models, literal and
// token coding and the size estimator. It uses src/platform/ only: the
// large-page hint of its arrays, and what the compiler may use of the
// processor.
//
// The whole state of one coding direction: the range coder, the model tables
// and the context registers. One instance per run, owned by the run; solid
// runs keep the models from stream to stream, other runs reset them.

#include "engine/models.h"
#include "engine/range_coder.h"

namespace tessarca {

struct EncoderState {
  RangeEncoder coder;
  ContextRegisters registers;
  Models models;
  CoderBuffer buffer;
  EncoderState() { coder.output_buffer = buffer.bytes.get(); }
  EncoderState(const EncoderState&) = delete;
  EncoderState& operator=(const EncoderState&) = delete;
};

struct DecoderState {
  RangeDecoder coder;
  ContextRegisters registers;
  Models models;
  CoderBuffer buffer;
  DecoderInput input;
  DecoderState() {
    input.buffer = buffer.bytes.get();
    coder.input = &input;
  }
  DecoderState(const DecoderState&) = delete;
  DecoderState& operator=(const DecoderState&) = delete;
};

// Stream start: both context registers 0, so until a token or the planar path
// sets them, both references of a literal bit fall on one cell.
inline void ClearContexts(ContextRegisters& registers) {
  registers.primary_context = 0;
  registers.secondary_context = 0;
}

}  // namespace tessarca
