#include "codec/classify.h"

#include <cstring>

#include "codec/delta_filter.h"

namespace tessarca {

namespace {

std::uint32_t U16(const std::uint8_t* b, std::uint32_t i) { return b[i] | (b[i + 1] << 8); }
std::uint32_t U32(const std::uint8_t* b, std::uint32_t i) {
  return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (std::uint32_t{b[i + 3]} << 24);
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
  return channels >= 1 && channels <= kDeltaChannels && distance_a >= 1 && distance_a <= 64 &&
         distance_b >= 1 && distance_b <= 64;
}
std::uint32_t WaveChannels(const std::uint8_t* b) { return U16(b, 22) & 0xFF; }
std::uint32_t WaveElementSize(const std::uint8_t* b) { return (U16(b, 34) >> 3) & 0xFF; }
std::uint32_t AiffDistance(const std::uint8_t* b) { return (b[21] * (b[27] >> 3)) & 0xFF; }

bool UsableWave(const std::uint8_t* b) { return IsWave(b) && AudioUsable(WaveChannels(b), WaveChannels(b)); }
bool UsableAiff(const std::uint8_t* b) { return IsAiff(b) && AudioUsable(b[21], AiffDistance(b)); }

// Counts what the head would cost, through the estimator, with the byte three
// back as context.
std::uint32_t EstimateHead(EstimatorState& estimator, const std::uint8_t* head,
                           std::uint32_t head_length) {
  StartEstimator(estimator);
  EstimatorInterval interval;
  for (std::uint32_t i = 3; i < head_length; ++i) EstimateByte(estimator.model, interval, head[i], head[i - 3]);
  return interval.estimated_bytes;
}

// Whether the delta filter makes the head cheaper. Leaves `head` as the file
// holds it.
bool FilterTrial(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                 EstimatorState& estimator, const ByteSource& input, const TrialScratch* trial) {
  if (params.element_size == 0) params.element_size = 1;
  if (trial != nullptr) {
    // Both counts in one loop: each pass is one long chain of dependent
    // steps, and two independent chains run in the time of one.
    std::uint8_t* filtered = trial->bytes;
    std::memcpy(filtered, head, head_length);
    DeltaEncode(filtered, 0, head_length, params.channels, params.element_size);
    StartEstimator(estimator);
    StartEstimator(*trial->second);
    EstimatorInterval plain;
    EstimatorInterval delta;
    for (std::uint32_t i = 3; i < head_length; ++i) {
      EstimateByte(estimator.model, plain, head[i], head[i - 3]);
      EstimateByte(trial->second->model, delta, filtered[i], filtered[i - 3]);
    }
    return delta.estimated_bytes < plain.estimated_bytes;
  }
  const std::uint32_t plain = EstimateHead(estimator, head, head_length);
  DeltaEncode(head, 0, head_length, params.channels, params.element_size);
  const std::uint32_t filtered = EstimateHead(estimator, head, head_length);
  const std::size_t got = ReadFully(input, head, head_length);
  if (got < head_length) std::memset(head + got, 0, head_length - got);
  input.rewind(input.context);
  return filtered < plain;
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

void ClassifyFile(CodingParameters& params, std::uint8_t* head, std::uint32_t head_length,
                  std::uint64_t uncompressed_size, EstimatorState& estimator,
                  const ByteSource& input, const TrialScratch* trial) {
  const std::uint8_t* b = head;
  const std::uint32_t sample =
      uncompressed_size < kSampleSize ? static_cast<std::uint32_t>(uncompressed_size) : kSampleSize;
  const std::uint32_t sharp_steps = sample > 1 ? CountSharpSteps(b, sample) : 0;

  // Pass 1: the filter trial, for the layouts that may gain from the filter.
  bool candidate = false;
  for (const TrialRule& rule : kTrialRules) {
    if (!rule.matches(b)) continue;
    rule.setup(params, b);
    candidate = true;
  }
  const bool delta_helps = candidate && FilterTrial(params, head, head_length, estimator, input, trial);
  const RuleInput input_of_rules{b, delta_helps ? BlockFilter::kDelta : BlockFilter::kCallJump};

  // Pass 2: the defaults of every file, then the format rules.
  params.filter = BlockFilter::kCallJump;
  params.context_distance_a = 1;
  params.context_distance_b = 2;
  params.lz_enabled = 1;
  params.hash_order = sharp_steps < sample / 30 ? 3 : 2;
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

}  // namespace tessarca
