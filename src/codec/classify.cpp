#include "codec/classify.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/delta_filter.h"
#include "common/side_by_side.h"

namespace tessarca {

namespace {

std::uint32_t U16(const std::uint8_t* b, std::uint32_t i) { return b[i] | std::uint32_t{b[i + 1]} << 8; }
std::uint32_t U32(const std::uint8_t* b, std::uint32_t i) {
  return b[i] | std::uint32_t{b[i + 1]} << 8 | std::uint32_t{b[i + 2]} << 16 | std::uint32_t{b[i + 3]} << 24;
}

bool Starts(const std::uint8_t* b, std::uint32_t at, const char* text, std::uint32_t size) {
  return std::memcmp(b + at, text, size) == 0;
}

bool IsBitmap(const std::uint8_t* b) { return Starts(b, 0, "BM", 2); }
bool IsTarga(const std::uint8_t* b) {
  return Starts(b, 0, "\x00\x00\x02\x00", 4) || Starts(b, 0, "\x00\x00\x0A\x00", 4);
}
bool IsColourPixmap(const std::uint8_t* b) { return Starts(b, 0, "P6\n", 3); }
bool IsGreyPixmap(const std::uint8_t* b) { return Starts(b, 0, "P5\n", 3); }
bool IsAnymap(const std::uint8_t* b) { return IsColourPixmap(b) || IsGreyPixmap(b); }
bool IsWave(const std::uint8_t* b) { return Starts(b, 8, "WAVE", 4); }
bool IsAiff(const std::uint8_t* b) { return Starts(b, 0, "FORM", 4) && Starts(b, 8, "AIFF", 4); }

// Audio headers are used only when they give 1..32 channels and context
// distances of 1..64: then every context lies inside the window and the delta
// filter stays within its channel slots. Otherwise the file is coded as if the
// header were not there.
bool AudioUsable(std::uint32_t channels, std::uint32_t distance_a) {
  const std::uint32_t distance_b = (2 * distance_a) & 0xFF;
  return channels >= 1 && channels <= kDeltaChannels && distance_a >= 1 &&
         distance_a <= kLargestContextDistance && distance_b >= 1 && distance_b <= kLargestContextDistance;
}
std::uint32_t WaveChannels(const std::uint8_t* b) { return U16(b, 22) & 0xFF; }
std::uint32_t WaveElementSize(const std::uint8_t* b) { return (U16(b, 34) >> 3) & 0xFF; }
std::uint32_t AiffDistance(const std::uint8_t* b) { return (b[21] * (b[27] >> 3)) & 0xFF; }

bool UsableWave(const std::uint8_t* b) { return IsWave(b) && AudioUsable(WaveChannels(b), WaveChannels(b)); }
bool UsableAiff(const std::uint8_t* b) { return IsAiff(b) && AudioUsable(b[21], AiffDistance(b)); }

// A stretch shorter than this is not worth a thread of its own.
constexpr std::uint32_t kLeastStretch = 32768;

// The filtered copy's count against the head's on `threads` threads, each
// count cut into as many stretches as the threads and the head allow.
// Returns false when there is nothing to gain, or no memory for the cells
// or threads for the stretches.
bool CountSideBySide(const std::uint8_t* head, const std::uint8_t* filtered, std::uint32_t head_length,
                     EstimatorState& estimator, const TrialScratch& trial, bool& delta_helps) {
  const unsigned stretches = std::min({trial.threads / 2, kMostStretches, head_length / kLeastStretch});
  if (stretches == 0 || trial.space == nullptr) return false;
  TrialSpace& space = *trial.space;
  if (stretches > 1 && space.models == nullptr) {
    space.models.reset(new (std::nothrow) EstimatorModel[2 * (kMostStretches - 1)]);
    if (space.models == nullptr) return false;
  }
  const std::uint8_t* data[2] = {head, filtered};
  for (unsigned c = 0; c < 2; ++c) {
    EstimatorModel* models[kMostStretches];
    models[0] = c == 0 ? &estimator.model : &trial.second->model;
    for (unsigned j = 1; j < stretches; ++j) models[j] = &space.models[c * (kMostStretches - 1) + j - 1];
    PlanStretches(space.counts[c], models, stretches, head_length);
  }
  const bool counted = RunSideBySide(2 * stretches, [&](unsigned task) {
    CountStretch(space.counts[task & 1], task >> 1, data[task & 1]);
  });
  if (!counted) return false;
  delta_helps = SplitTotal(space.counts[1]) < SplitTotal(space.counts[0]);
  return true;
}

// Whether the delta filter makes the head cheaper: whether counting the
// filtered head, with the byte three back as context, comes to less than
// counting the head. Leaves `head` as the file holds it.
//
// With threads, both counts run side by side (CountSideBySide). On one
// thread, one form is counted in full and the other only until its count
// can no longer change the verdict, as counts only grow; whichever is ahead
// after the first sixteenth goes first, as it is the likelier winner.
bool FilterTrial(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                 EstimatorState& estimator, const ByteSource& input, const TrialScratch* trial) {
  if (params.element_size == 0) params.element_size = 1;
  EstimatorInterval plain;
  EstimatorInterval delta;
  if (trial != nullptr) {
    std::uint8_t* filtered = trial->bytes;
    std::memcpy(filtered, head, head_length);
    DeltaEncode(filtered, 0, head_length, params.channels, params.element_size);
    bool delta_helps = false;
    if (CountSideBySide(head, filtered, head_length, estimator, *trial, delta_helps)) {
      return delta_helps;
    }
    EstimatorModel& second = trial->second->model;
    StartCells(estimator.model);
    StartCells(second);
    const std::uint32_t lead = std::min(head_length, 3 + head_length / 16);
    CountRun(estimator.model, plain, head, 3, lead);
    CountRun(second, delta, filtered, 3, lead);
    if (delta.estimated_bytes < plain.estimated_bytes) {
      CountRun(second, delta, filtered, lead, head_length);
      // The filter wins once the head's count passes the filtered one.
      CountRun(estimator.model, plain, head, lead, head_length, delta.estimated_bytes + 1);
    } else {
      CountRun(estimator.model, plain, head, lead, head_length);
      // The filter loses once its count reaches the head's: a tie loses.
      CountRun(second, delta, filtered, lead, head_length, plain.estimated_bytes);
    }
    return delta.estimated_bytes < plain.estimated_bytes;
  }
  StartCells(estimator.model);
  CountRun(estimator.model, plain, head, 3, head_length);
  DeltaEncode(head, 0, head_length, params.channels, params.element_size);
  StartCells(estimator.model);
  CountRun(estimator.model, delta, head, 3, head_length, plain.estimated_bytes);
  const std::size_t got = ReadFully(input, head, head_length);
  if (got < head_length) std::memset(head + got, 0, head_length - got);
  input.rewind(input.context);
  return delta.estimated_bytes < plain.estimated_bytes;
}

std::uint32_t CountSharpSteps(const std::uint8_t* b, std::uint32_t sample) {
  std::uint32_t sharp = 0;
  for (std::uint32_t j = 1; j + 1 <= sample; ++j) {  // j = 1 .. sample − 1
    const int step = int{b[j + 1]} - int{b[j]};
    if (step > 96 || step < -96) ++sharp;
  }
  return sharp;
}

// What the rules of both passes read: the head (zero from the file's end up
// to kHeadSize + 1 bytes) and the trial's verdict.
struct RuleInput {
  const std::uint8_t* head;
  BlockFilter verdict;  // kDelta when the trial found the filter cheaper
};

// Pass 1: the layouts whose head is worth a filter trial, and the filter
// layout each gives it. Every rule that matches applies, in this order.
struct TrialRule {
  const char* format;
  bool (*matches)(const std::uint8_t* head);
  void (*setup)(CodingParameters& params, const std::uint8_t* head);
};

constexpr TrialRule kTrialRules[] = {
    {"bitmap", IsBitmap,
     [](CodingParameters& p, const std::uint8_t* b) {
       p.row_width = U32(b, 18);
       p.channels = 1;
       p.element_size = 1;
     }},
    {"targa image", IsTarga,
     [](CodingParameters& p, const std::uint8_t* b) {
       p.row_width = U16(b, 12);
       p.channels = 1;
       p.element_size = 1;
     }},
    {"portable anymap", IsAnymap,
     [](CodingParameters& p, const std::uint8_t* b) {
       ParseImageWidth(p, b, kHeadSize + 1);
       p.channels = 1;
       p.element_size = 1;
     }},
    {"wave audio", UsableWave,
     [](CodingParameters& p, const std::uint8_t* b) {
       p.channels = static_cast<std::uint8_t>(WaveChannels(b));
       p.element_size = static_cast<std::uint8_t>(WaveElementSize(b));
     }},
    {"aiff audio", UsableAiff,
     [](CodingParameters& p, const std::uint8_t* b) {
       p.channels = b[21];
       p.element_size = b[27] >> 3;
     }},
};

void SetCoding(CodingParameters& p, std::uint8_t lz_enabled, std::uint8_t hash_order) {
  p.lz_enabled = lz_enabled;
  p.hash_order = hash_order;
}

// Three bytes a pixel, coded in planar order with the pixel before and the
// pixel one row up as contexts.
void SetImage(CodingParameters& p, BlockFilter filter) {
  p.context_distance_a = 3;
  p.context_distance_b = 6;
  p.filter = filter;
  p.channels = 1;
  SetCoding(p, 0, 2);
}

constexpr int kNoChain = -1;

// Pass 2: the formats and what each sets, walked in this order; a later rule
// that matches overrides what an earlier one set. Rules with a `chain_byte`
// form a chain keyed by the file's first byte: the first of them whose key
// is that byte ends the chain, whether the rest of its signature matches or
// not, so a file is never judged by a second signature of the chain.
struct FormatRule {
  const char* format;
  int chain_byte;  // kNoChain: not part of the chain
  bool (*matches)(const std::uint8_t* head);
  void (*apply)(CodingParameters& params, const RuleInput& input);
};

constexpr FormatRule kFormatRules[] = {
    {"bitmap", 0x42, IsBitmap,
     [](CodingParameters& p, const RuleInput& in) {
       SetImage(p, in.verdict);
       p.element_size = 1;
     }},
    {"colour portable pixmap", 0x50, IsColourPixmap,
     [](CodingParameters& p, const RuleInput& in) {
       SetImage(p, BlockFilter::kCallJump);
       p.element_size = in.verdict == BlockFilter::kDelta ? 1 : 0;
       ParseImageWidth(p, in.head, kHeadSize + 1);
     }},
    {"help file", 0x3F, [](const std::uint8_t* b) { return Starts(b, 0, "\x3F\x5F\x03\x00", 4); },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 1, 2); }},
    {"pdf document", 0x25, [](const std::uint8_t* b) { return Starts(b, 0, "%PDF", 4); },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 1, 2); }},
    {"jpeg image or mpeg audio frame", 0xFF,
     [](const std::uint8_t* b) {
       return (Starts(b, 0, "\xFF\xD8\xFF\xE0", 4) && b[6] == 0x4A) || Starts(b, 0, "\xFF\xFB\xA0\x00", 4);
     },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 0, 0); }},
    {"gif image", 0x47, [](const std::uint8_t* b) { return Starts(b, 0, "GIF8", 4); },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 0, 0); }},
    {"asf media", 0x30, [](const std::uint8_t* b) { return Starts(b, 0, "\x30\x26\xB2\x75", 4); },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 0, 0); }},
    {"mpeg program stream", 0x00, [](const std::uint8_t* b) { return Starts(b, 0, "\x00\x00\x01\xBA\x44", 5); },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 1, 2); }},
    {"little-endian tiff image", 0x49, [](const std::uint8_t* b) { return Starts(b, 0, "II*\x00", 4); },
     [](CodingParameters& p, const RuleInput&) {
       p.context_distance_a = 1;
       p.context_distance_b = 2;
       p.lz_enabled = 0;
     }},
    {"executable", 0x4D, [](const std::uint8_t* b) { return Starts(b, 0, "MZ\x90\x00\x03", 5); },
     [](CodingParameters& p, const RuleInput&) {
       SetCoding(p, 1, 2);
       p.filter = BlockFilter::kExecutable;
     }},
    {"riff file", kNoChain, [](const std::uint8_t* b) { return Starts(b, 0, "RIFF", 4); },
     [](CodingParameters& p, const RuleInput&) {
       SetCoding(p, 0, 2);
       p.filter = BlockFilter::kDelta;
       p.channels = 1;
       p.element_size = 1;
     }},
    {"aiff audio", kNoChain, UsableAiff,
     [](CodingParameters& p, const RuleInput& in) {
       SetCoding(p, 0, 2);
       p.filter = in.verdict;
       p.channels = in.head[21];
       p.element_size = in.head[27] >> 3;
       p.context_distance_a = static_cast<std::uint8_t>(AiffDistance(in.head));
       p.context_distance_b = static_cast<std::uint8_t>(2 * p.context_distance_a);
     }},
    {"wave audio", kNoChain, UsableWave,
     [](CodingParameters& p, const RuleInput& in) {
       SetCoding(p, 0, 2);
       p.filter = in.verdict;
       p.channels = static_cast<std::uint8_t>(WaveChannels(in.head));
       p.context_distance_a = p.channels;
       p.context_distance_b = static_cast<std::uint8_t>(2 * p.context_distance_a);
       p.element_size = static_cast<std::uint8_t>(WaveElementSize(in.head));
     }},
    {"targa image", kNoChain, IsTarga,
     [](CodingParameters& p, const RuleInput& in) {
       SetImage(p, in.verdict);
       p.element_size = 1;
     }},
    {"grey portable graymap", kNoChain, IsGreyPixmap,
     [](CodingParameters& p, const RuleInput& in) {
       SetCoding(p, 1, 2);
       p.filter = in.verdict;
       p.channels = 1;
       p.element_size = 1;
       ParseImageWidth(p, in.head, kHeadSize + 1);
     }},
    {"png image", kNoChain, [](const std::uint8_t* b) { return Starts(b, 0, "\x89PNG\x0D", 5); },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 0, 0); }},
    {"compound document", kNoChain, [](const std::uint8_t* b) { return Starts(b, 0, "\xD0\xCF\x11\xE0", 4); },
     [](CodingParameters& p, const RuleInput&) { SetCoding(p, 1, 2); }},
};

// The chain is decided by its first rule with the file's first byte, so two
// rules with one key would leave the second unreachable.
constexpr bool ChainKeysDistinct() {
  for (const FormatRule& a : kFormatRules) {
    int rules_with_key = 0;
    for (const FormatRule& b : kFormatRules) rules_with_key += a.chain_byte != kNoChain && b.chain_byte == a.chain_byte;
    if (rules_with_key > 1) return false;
  }
  return true;
}
static_assert(ChainKeysDistinct());

}  // namespace

void ParseImageWidth(CodingParameters& params, const std::uint8_t* head, std::uint32_t head_limit) {
  std::uint32_t i = 3;
  while (i < head_limit && (head[i] == 0 || head[i] == '#')) ++i;
  auto space = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < head_limit && space(head[i])) ++i;
  bool negative = false;
  if (i < head_limit && (head[i] == '+' || head[i] == '-')) negative = head[i++] == '-';
  if (i >= head_limit || head[i] < '0' || head[i] > '9') return;
  std::uint32_t value = 0;
  while (i < head_limit && head[i] >= '0' && head[i] <= '9') value = value * 10 + (head[i++] - '0');
  params.row_width = negative ? 0u - value : value;
}

namespace {

// Pass 1's setup: true when the head is worth a filter trial.
bool SetUpTrial(CodingParameters& params, const std::uint8_t* b) {
  bool candidate = false;
  for (const TrialRule& rule : kTrialRules) {
    if (!rule.matches(b)) continue;
    rule.setup(params, b);
    candidate = true;
  }
  return candidate;
}

std::uint8_t HashOrderOf(const std::uint8_t* b, std::uint64_t uncompressed_size) {
  const std::uint32_t sample =
      uncompressed_size < kSampleSize ? static_cast<std::uint32_t>(uncompressed_size) : kSampleSize;
  const std::uint32_t sharp_steps = sample > 1 ? CountSharpSteps(b, sample) : 0;
  return sharp_steps < sample / 30 ? 3 : 2;
}

// Pass 2: the defaults of every file, then the format rules.
void ApplyFormatRules(CodingParameters& params, const std::uint8_t* b, std::uint8_t hash_order, bool delta_helps) {
  const RuleInput input_of_rules{b, delta_helps ? BlockFilter::kDelta : BlockFilter::kCallJump};
  params.filter = BlockFilter::kCallJump;
  params.context_distance_a = 1;
  params.context_distance_b = 2;
  params.lz_enabled = 1;
  params.hash_order = hash_order;
  bool chain_open = true;
  for (const FormatRule& rule : kFormatRules) {
    if (rule.chain_byte != kNoChain) {
      if (!chain_open || b[0] != rule.chain_byte) continue;
      chain_open = false;
    }
    if (rule.matches(b)) rule.apply(params, input_of_rules);
  }
  if (params.filter != BlockFilter::kCallJump && params.element_size == 0) params.element_size = 1;
}

}  // namespace

bool RunsFilterTrial(const std::uint8_t* head) {
  return std::any_of(std::begin(kTrialRules), std::end(kTrialRules),
                     [head](const TrialRule& rule) { return rule.matches(head); });
}

void ClassifyFile(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                  std::uint64_t uncompressed_size, EstimatorState& estimator,
                  const ByteSource& input, const TrialScratch* trial) {
  const std::uint8_t hash_order = HashOrderOf(head, uncompressed_size);
  const bool candidate = SetUpTrial(params, head);
  const bool delta_helps = candidate && FilterTrial(params, head, head_length, estimator, input, trial);
  ApplyFormatRules(params, head, hash_order, delta_helps);
}

bool ClassifyCarriedFields(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                           std::uint64_t uncompressed_size, EstimatorState& estimator, const ByteSource& input) {
  CodingParameters plain = params;
  const bool candidate = SetUpTrial(plain, head);
  if (!candidate) {
    ApplyFormatRules(plain, head, params.hash_order, false);
    params = plain;
    return false;
  }
  if (plain.element_size == 0) plain.element_size = 1;  // as the trial starts
  CodingParameters filtered = plain;
  const std::uint8_t hash_order = HashOrderOf(head, uncompressed_size);
  ApplyFormatRules(plain, head, hash_order, false);
  ApplyFormatRules(filtered, head, hash_order, true);
  if (plain.channels == filtered.channels && plain.element_size == filtered.element_size &&
      plain.row_width == filtered.row_width) {
    params = plain;
    return false;
  }
  ClassifyFile(params, head, head_length, uncompressed_size, estimator, input);
  return true;
}

}  // namespace tessarca
