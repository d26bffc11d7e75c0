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

bool IsTarga(const std::uint8_t* b) {
  return Starts(b, 0, "\x00\x00\x02\x00", 4) || Starts(b, 0, "\x00\x00\x0A\x00", 4);
}
bool IsAnymap(const std::uint8_t* b) { return Starts(b, 0, "P6\n", 3) || Starts(b, 0, "P5\n", 3); }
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
bool FilterTrial(FileParameters& params, std::uint8_t* head, std::uint32_t head_length,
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

}  // namespace

void ParseImageWidth(FileParameters& params, const std::uint8_t* head, std::uint32_t head_limit) {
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

void ClassifyFile(FileParameters& params, std::uint8_t* head, std::uint32_t head_length,
                  std::uint64_t uncompressed_size, EstimatorState& estimator,
                  const ByteSource& input, const TrialScratch* trial) {
  const std::uint8_t* b = head;
  const std::uint32_t sample =
      uncompressed_size < kSampleSize ? static_cast<std::uint32_t>(uncompressed_size) : kSampleSize;
  const std::uint32_t sharp_steps = sample > 1 ? CountSharpSteps(b, sample) : 0;

  // Pass 1: set up the filter trial.
  bool candidate = false;
  if (b[0] == 0x42) {
    if (b[1] == 0x4D) {
      params.row_width = U32(b, 18);
      params.channels = 1;
      params.element_size = 1;
      candidate = true;
    }
  } else {
    if (IsTarga(b)) {
      params.row_width = U16(b, 12);
      params.channels = 1;
      params.element_size = 1;
      candidate = true;
    }
    if (IsAnymap(b)) {
      ParseImageWidth(params, head, kHeadSize + 1);
      params.channels = 1;
      params.element_size = 1;
      candidate = true;
    }
  }
  if (UsableWave(b)) {
    params.channels = static_cast<std::uint8_t>(WaveChannels(b));
    params.element_size = static_cast<std::uint8_t>(WaveElementSize(b));
    candidate = true;
  }
  bool verdict = false;
  if (UsableAiff(b)) {
    params.channels = b[21];
    params.element_size = b[27] >> 3;
    verdict = FilterTrial(params, head, head_length, estimator, input, trial);
  } else if (candidate) {
    verdict = FilterTrial(params, head, head_length, estimator, input, trial);
  }
  const std::uint8_t verdict_filter = verdict ? 1 : 0;

  // Pass 2: the parameters. Rules on the first byte form a chain: once the
  // first byte names a signature, no other rule of the chain is tried.
  params.filter = 0;
  params.context_distance_a = 1;
  params.context_distance_b = 2;
  params.lz_enabled = 1;
  params.hash_order = sharp_steps < sample / 30 ? 3 : 2;
  auto set_image = [&](std::uint8_t filter) {
    params.context_distance_a = 3;
    params.context_distance_b = 6;
    params.filter = filter;
    params.channels = 1;
    params.lz_enabled = 0;
    params.hash_order = 2;
  };
  auto set_stored = [&](std::uint8_t lz, std::uint8_t hash_order) {
    params.lz_enabled = lz;
    params.hash_order = hash_order;
  };
  switch (b[0]) {
    case 0x42:
      if (b[1] == 0x4D) {
        set_image(verdict_filter);
        params.element_size = 1;
      }
      break;
    case 0x50:
      if (Starts(b, 0, "P6\n", 3)) {
        set_image(0);
        params.element_size = verdict_filter;
        ParseImageWidth(params, head, kHeadSize + 1);
      }
      break;
    case 0x3F:
      if (Starts(b, 0, "\x3F\x5F\x03\x00", 4)) set_stored(1, 2);
      break;
    case 0x25:
      if (Starts(b, 0, "%PDF", 4)) set_stored(1, 2);
      break;
    case 0xFF:
      if (Starts(b, 0, "\xFF\xD8\xFF\xE0", 4) && b[6] == 0x4A) {
        set_stored(0, 0);
      } else if (Starts(b, 0, "\xFF\xFB\xA0\x00", 4)) {
        set_stored(0, 0);
      }
      break;
    case 0x47:
      if (Starts(b, 0, "GIF8", 4)) set_stored(0, 0);
      break;
    case 0x30:
      if (Starts(b, 0, "\x30\x26\xB2\x75", 4)) set_stored(0, 0);
      break;
    case 0x00:
      if (Starts(b, 0, "\x00\x00\x01\xBA\x44", 5)) set_stored(1, 2);
      break;
    case 0x49:
      if (Starts(b, 0, "II*\x00", 4)) {
        params.context_distance_a = 1;
        params.context_distance_b = 2;
        params.lz_enabled = 0;
      }
      break;
    case 0x4D:
      if (Starts(b, 0, "MZ\x90\x00\x03", 5)) {
        set_stored(1, 2);
        params.filter = 2;
      }
      break;
    default:
      break;
  }
  if (Starts(b, 0, "RIFF", 4)) {
    set_stored(0, 2);
    params.filter = 1;
    params.channels = 1;
    params.element_size = 1;
  }
  if (UsableAiff(b)) {
    set_stored(0, 2);
    params.filter = verdict_filter;
    params.channels = b[21];
    params.element_size = b[27] >> 3;
    params.context_distance_a = static_cast<std::uint8_t>(AiffDistance(b));
    params.context_distance_b = static_cast<std::uint8_t>(2 * params.context_distance_a);
  }
  if (UsableWave(b)) {
    set_stored(0, 2);
    params.filter = verdict_filter;
    params.channels = static_cast<std::uint8_t>(WaveChannels(b));
    params.context_distance_a = params.channels;
    params.context_distance_b = static_cast<std::uint8_t>(2 * params.context_distance_a);
    params.element_size = static_cast<std::uint8_t>(WaveElementSize(b));
  }
  if (IsTarga(b)) {
    set_image(verdict_filter);
    params.element_size = 1;
  }
  if (Starts(b, 0, "P5\n", 3)) {
    params.hash_order = 2;
    params.filter = verdict_filter;
    params.channels = 1;
    params.element_size = 1;
    params.lz_enabled = 1;
    ParseImageWidth(params, head, kHeadSize + 1);
  }
  if (Starts(b, 0, "\x89PNG\x0D", 5)) set_stored(0, 0);
  if (Starts(b, 0, "\xD0\xCF\x11\xE0", 4)) set_stored(1, 2);
  if (params.filter != 0 && params.element_size == 0) params.element_size = 1;
}

}  // namespace tessarca
