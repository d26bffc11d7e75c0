// The filter trial's shortcuts against the trial as the format tells it:
// two full counting passes, one over the head and one over its filtered copy,
// each a plain loop of EstimateByte. Counts cut into stretches must come to
// exactly the one-pass count, and every way the trial runs (in place, on a
// copy, on one thread with its early stop, side by side on threads) must
// reach the verdict of the two full passes, over generated pictures and
// recordings on both sides of the verdict and at a tie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/data.h"
#include "engine/estimator.h"
#include "codec/classify.h"
#include "codec/delta_filter.h"
#include "common/side_by_side.h"

namespace tessarca::test {
namespace {

// The count of data[3, size) by one plain pass from fresh cells.
std::uint32_t ReferenceCount(const Bytes& data) {
  auto estimator = std::make_unique<EstimatorState>();
  StartEstimator(*estimator);
  estimator->estimated_bytes = 0;
  for (std::size_t i = 3; i < data.size(); ++i) EstimateByte(*estimator, data[i], data[i - 3]);
  return estimator->estimated_bytes;
}

// Sampled data of `size` bytes: `width`-byte little-endian samples in
// `channels` interleaved channels, a slow wave with noise of `noise` steps,
// silent (all zero) from `silence_from` to `silence_to`.
Bytes Samples(std::uint32_t seed, std::size_t size, unsigned channels, unsigned width, int noise,
              std::size_t silence_from = 0, std::size_t silence_to = 0) {
  std::mt19937 random(seed);
  Bytes out(size);
  const double scale = width == 1 ? 100 : 8000;
  for (std::size_t at = 0, frame = 0; at < size; ++frame) {
    for (unsigned c = 0; c < channels && at < size; ++c) {
      const double wave = std::sin(static_cast<double>(frame) * (0.01 + 0.003 * c)) * scale;
      const int jitter = noise == 0 ? 0 : static_cast<int>(random() % (2 * noise + 1)) - noise;
      const std::int64_t value = static_cast<std::int64_t>(wave) + jitter + (width == 1 ? 128 : 0);
      for (unsigned b = 0; b < width && at < size; ++b, ++at) {
        out[at] = at >= silence_from && at < silence_to ? 0 : static_cast<std::uint8_t>(value >> (8 * b));
      }
    }
  }
  return out;
}

struct Layout {
  const char* name;
  Bytes data;
};

std::vector<Layout> RunsToCount() {
  std::vector<Layout> runs;
  runs.push_back({"noise", RandomBytes(1, 40000)});
  runs.push_back({"zeros", Bytes(40000, 0)});
  runs.push_back({"text", ProseText(2, 40000)});
  runs.push_back({"picture", Pixels24(3, 150, 90, Pixels::kGradient)});
  runs.push_back({"stereo 16", Samples(4, 40000, 2, 2, 40)});
  runs.push_back({"mono 8, quiet", Samples(5, 40000, 1, 1, 1)});
  runs.push_back({"silence inside", Samples(6, 60000, 2, 2, 300, 10000, 50000)});
  runs.push_back({"six channels of 24", Samples(7, 40000, 6, 3, 1000)});
  Bytes halves = RandomBytes(8, 40000);
  std::fill(halves.begin() + 20000, halves.end(), 0x55);
  runs.push_back({"noise then a constant", halves});
  return runs;
}

// Counts `data` cut into `stretches`, each on a thread.
std::uint32_t SplitCountOf(const Bytes& data, unsigned stretches, SplitCount& split) {
  std::vector<std::unique_ptr<EstimatorModel>> owned;
  EstimatorModel* models[kMostStretches];
  for (unsigned j = 0; j < stretches; ++j) {
    owned.push_back(std::make_unique<EstimatorModel>());
    models[j] = owned.back().get();
  }
  PlanStretches(split, models, stretches, static_cast<std::uint32_t>(data.size()));
  EXPECT_TRUE(RunSideBySide(stretches, [&](unsigned j) { CountStretch(split, j, data.data()); }));
  return SplitTotal(split);
}

TEST(SplitCountTest, StretchesComeToTheCountOfOnePass) {
  bool met_next = false;
  bool met_further = false;
  bool ran_to_end = false;
  for (const Layout& run : RunsToCount()) {
    const std::uint32_t expected = ReferenceCount(run.data);
    for (unsigned stretches = 1; stretches <= kMostStretches; ++stretches) {
      auto split = std::make_unique<SplitCount>();
      EXPECT_EQ(SplitCountOf(run.data, stretches, *split), expected) << run.name << ", " << stretches << " stretches";
      for (unsigned j = 0; j + 1 < stretches; ++j) {
        const CountingStretch& s = split->stretches[j];
        met_next |= s.met == j + 1;
        met_further |= s.met != kNoStretch && s.met > j + 1;
        ran_to_end |= s.met == kNoStretch;
      }
    }
  }
  // Every way a stretch's count can end was taken.
  EXPECT_TRUE(met_next);
  EXPECT_TRUE(met_further);
  EXPECT_TRUE(ran_to_end);
}

TEST(SplitCountTest, StretchesCoverTheRunInOrder) {
  auto split = std::make_unique<SplitCount>();
  auto model = std::make_unique<EstimatorModel>();
  EstimatorModel* models[kMostStretches];
  std::fill(std::begin(models), std::end(models), model.get());
  for (const std::uint32_t length : {11u, 12u, 1000u, 1u << 20}) {
    for (unsigned stretches = 1; stretches <= kMostStretches && stretches + 3 <= length; ++stretches) {
      PlanStretches(*split, models, stretches, length);
      std::uint32_t at = 3;
      for (unsigned j = 0; j < stretches; ++j) {
        EXPECT_EQ(split->stretches[j].begin, at);
        EXPECT_GT(split->stretches[j].end, at) << length << " " << stretches << " " << j;
        at = split->stretches[j].end;
      }
      EXPECT_EQ(at, length);
      // The first stretch starts at once, the others after adapting cells,
      // so it is the longest.
      if (stretches >= 2 && length >= 1000) {
        EXPECT_LT(split->stretches[stretches - 1].end - split->stretches[stretches - 1].begin,
                  split->stretches[0].end - split->stretches[0].begin);
      }
    }
  }
}

TEST(SplitCountTest, CountRunStopsOnceTheLimitIsReached) {
  const Bytes data = RandomBytes(9, 20000);
  const std::uint32_t full = ReferenceCount(data);
  auto model = std::make_unique<EstimatorModel>();
  for (const std::uint32_t limit : {1u, full / 2, full, full + 1}) {
    StartCells(*model);
    EstimatorInterval interval;
    const std::uint32_t stopped = CountRun(*model, interval, data.data(), 3, 20000, limit);
    if (limit <= full) {
      EXPECT_GE(interval.estimated_bytes, limit);
      EXPECT_LT(stopped, 20000u);
      // It stops in the byte where the count reached the limit.
      EXPECT_LT(interval.estimated_bytes, limit + 8);
    } else {
      EXPECT_EQ(interval.estimated_bytes, full);
      EXPECT_EQ(stopped, 20000u);
    }
  }
}

// --- verdicts of the whole trial ---------------------------------------------

void PutU16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  PutU16(b, at, v & 0xFFFF);
  PutU16(b, at + 2, v >> 16);
}

// A file of the kind `kind` whose samples or pixels are `body`.
Bytes WithHeader(const std::string& kind, const Bytes& body, unsigned channels, unsigned width) {
  Bytes file;
  if (kind == "bmp") {
    file.assign(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutU32(file, 18, 512);
  } else if (kind == "tga") {
    file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 24, 0};
  } else if (kind == "ppm") {
    const std::string text = "P6\n512 512\n255\n";
    file.assign(text.begin(), text.end());
  } else if (kind == "wav") {
    file.assign(44, 0);
    std::memcpy(file.data(), "RIFF", 4);
    std::memcpy(file.data() + 8, "WAVEfmt ", 8);
    PutU16(file, 22, channels);
    PutU16(file, 34, 8 * width);
  } else {  // aiff
    file.assign(54, 0);
    std::memcpy(file.data(), "FORM", 4);
    std::memcpy(file.data() + 8, "AIFF", 4);
    file[21] = static_cast<std::uint8_t>(channels);
    file[27] = static_cast<std::uint8_t>(8 * width);
  }
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The verdict of the trial as the format tells it.
bool ReferenceVerdict(const Bytes& file, unsigned channels, unsigned width) {
  Bytes head(file.begin(), file.begin() + std::min<std::size_t>(file.size(), kHeadSize));
  const std::uint32_t plain = ReferenceCount(head);
  DeltaEncode(head.data(), 0, head.size(), channels, width);
  return ReferenceCount(head) < plain;
}

enum class TrialForm { kInPlace, kCopy, kThreads2, kThreads5, kThreads16 };

// Whether ClassifyFile chose the filter for `file`, in `form`.
bool TrialVerdict(const Bytes& file, const std::string& kind, TrialForm form) {
  Bytes head(kHeadSize + 1, 0);
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), kHeadSize));
  std::copy(file.begin(), file.begin() + length, head.begin());
  MemoryInput input{file.data(), file.size()};
  auto estimator = std::make_unique<EstimatorState>();
  auto second = std::make_unique<EstimatorState>();
  auto space = std::make_unique<TrialSpace>();
  Bytes copy(length);
  TrialScratch trial{copy.data(), second.get(), 1, space.get()};
  trial.threads = form == TrialForm::kThreads2 ? 2 : form == TrialForm::kThreads5 ? 5 : form == TrialForm::kThreads16 ? 16 : 1;
  CodingParameters params;
  ClassifyFile(params, head.data(), length, file.size(), *estimator, MemorySource(input),
               form == TrialForm::kInPlace ? nullptr : &trial);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + length, head.begin())) << "the head is left as it was";
  if (kind == "ppm") return params.element_size == 1;
  return params.filter == BlockFilter::kDelta;
}

TEST(FilterTrialVerdictTest, EveryFormReachesTheVerdictOfTwoFullPasses) {
  struct Case {
    std::string kind;
    unsigned channels, width;
    int noise;
    std::size_t size;
  };
  std::vector<Case> cases;
  for (const char* picture : {"bmp", "tga", "ppm"}) {
    for (const int noise : {0, 3, 40, 127}) cases.push_back({picture, 1, 1, noise, 160000});
  }
  for (const unsigned channels : {1u, 2u, 6u}) {
    for (const unsigned width : {1u, 2u, 4u}) {
      for (const int noise : {2, 30000}) cases.push_back({"wav", channels, width, noise, 160000});
    }
  }
  cases.push_back({"aiff", 2, 2, 50, 160000});
  cases.push_back({"aiff", 1, 3, 5000, 160000});
  cases.push_back({"wav", 2, 2, 100, 1200000});  // a head of the full MiB
  cases.push_back({"wav", 2, 2, 100, 20000});    // too short to share out
  std::set<bool> verdicts;
  std::uint32_t seed = 10;
  for (const Case& c : cases) {
    // Pictures are three one-byte channels to the classifier, which filters
    // them as one.
    const unsigned sample_channels = c.kind == "wav" || c.kind == "aiff" ? c.channels : 3;
    const Bytes body = Samples(seed++, c.size, sample_channels, c.width, c.noise, c.size / 3, c.size / 3 + 20000);
    const Bytes file = WithHeader(c.kind, body, c.channels, c.width);
    const bool expected = ReferenceVerdict(file, c.channels, c.width);
    verdicts.insert(expected);
    const std::string what = c.kind + " " + std::to_string(c.channels) + "x" + std::to_string(c.width) +
                             " noise " + std::to_string(c.noise);
    for (const TrialForm form :
         {TrialForm::kInPlace, TrialForm::kCopy, TrialForm::kThreads2, TrialForm::kThreads5, TrialForm::kThreads16}) {
      EXPECT_EQ(TrialVerdict(file, c.kind, form), expected) << what << ", form " << static_cast<int>(form);
    }
  }
  EXPECT_EQ(verdicts.size(), 2u);  // both verdicts were reached
}

TEST(FilterTrialVerdictTest, ATieKeepsTheHeadUnfiltered) {
  // Five-byte elements pass the filter unchanged: both counts are equal, and
  // the filter must win strictly.
  const Bytes file = WithHeader("wav", Samples(30, 200000, 2, 2, 50), 2, 5);
  ASSERT_EQ(file[34], 40);
  for (const TrialForm form :
       {TrialForm::kInPlace, TrialForm::kCopy, TrialForm::kThreads2, TrialForm::kThreads5, TrialForm::kThreads16}) {
    EXPECT_FALSE(TrialVerdict(file, "wav", form)) << static_cast<int>(form);
  }
}

// --- the carried fields alone ----------------------------------------------

std::string CarriedFields(const CodingParameters& p) {
  return std::to_string(p.channels) + "/" + std::to_string(p.element_size) + "/" + std::to_string(p.row_width);
}

std::string AllFields(const CodingParameters& p) {
  return CarriedFields(p) + " filter " + std::to_string(static_cast<int>(p.filter)) + " lz " +
         std::to_string(p.lz_enabled) + " hash " + std::to_string(p.hash_order) + " distances " +
         std::to_string(p.context_distance_a) + "," + std::to_string(p.context_distance_b);
}

// What the committing thread of a parallel run carries to the next file must
// be what the whole classification carries, on both sides of the verdict and
// from whatever the file before left; the trial runs there only when its
// verdict changes those fields (the colour pixmap's element size), and then
// its whole result is kept.
TEST(FilterTrialVerdictTest, CarriedFieldsAreThoseOfTheWholeClassification) {
  struct Case {
    std::string kind;
    unsigned channels, width;
    int noise;
  };
  const std::vector<Case> cases = {{"bmp", 1, 1, 0},  {"bmp", 1, 1, 127}, {"tga", 1, 1, 3},   {"tga", 1, 1, 127},
                                   {"ppm", 1, 1, 0},  {"ppm", 1, 1, 127}, {"wav", 2, 2, 2},   {"wav", 6, 1, 30000},
                                   {"aiff", 2, 2, 50}, {"text", 0, 0, 0},  {"pgm", 1, 1, 3},
                                   {"riff", 0, 2, 30}};
  CodingParameters before_a;  // as a run starts
  before_a.channels = 0;
  before_a.element_size = 0;
  before_a.row_width = 1;
  CodingParameters before_b;  // as an odd file before may leave them
  before_b.channels = 7;
  before_b.element_size = 0;
  before_b.row_width = 99;
  std::set<bool> verdicts;
  std::uint32_t seed = 40;
  for (const Case& c : cases) {
    Bytes file;
    if (c.kind == "text") {
      file = ProseText(seed++, 200000);
    } else if (c.kind == "riff") {  // a wave header without channels: a RIFF file, no trial
      file = WithHeader("wav", Samples(seed++, 160000, 2, c.width, c.noise), c.channels, c.width);
    } else if (c.kind == "pgm") {
      const std::string text = "P5\n300 200\n255\n";
      file.assign(text.begin(), text.end());
      const Bytes body = Samples(seed++, 60000, 1, 1, c.noise);
      file.insert(file.end(), body.begin(), body.end());
    } else {
      const unsigned sample_channels = c.kind == "wav" || c.kind == "aiff" ? c.channels : 3;
      file = WithHeader(c.kind, Samples(seed++, 160000, sample_channels, c.width, c.noise), c.channels, c.width);
      verdicts.insert(ReferenceVerdict(file, c.channels, c.width));
    }
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), kHeadSize));
    for (const CodingParameters& before : {before_a, before_b}) {
      Bytes head(kHeadSize + 1, 0);
      std::copy(file.begin(), file.begin() + length, head.begin());
      auto estimator = std::make_unique<EstimatorState>();
      MemoryInput input{file.data(), file.size()};
      CodingParameters whole = before;
      ClassifyFile(whole, head.data(), length, file.size(), *estimator, MemorySource(input));
      CodingParameters carried = before;
      input.cursor = 0;
      const bool trialled =
          ClassifyCarriedFields(carried, head.data(), length, file.size(), *estimator, MemorySource(input));
      const std::string what = c.kind + " noise " + std::to_string(c.noise) + " after " + CarriedFields(before);
      EXPECT_EQ(CarriedFields(carried), CarriedFields(whole)) << what;
      EXPECT_EQ(trialled, c.kind == "ppm") << what;
      // The signature bytes tell whether a trial runs, and a head that no
      // trial runs on needs no more of them read (the committing thread
      // reads no more of such a file).
      Bytes cut(kHeadSize + 1, 0);
      std::copy(file.begin(), file.begin() + std::min(length, kSignatureBytes), cut.begin());
      EXPECT_EQ(RunsFilterTrial(head.data()), c.kind != "text" && c.kind != "riff") << what;
      EXPECT_EQ(RunsFilterTrial(cut.data()), RunsFilterTrial(head.data())) << what;
      if (!RunsFilterTrial(head.data())) {
        CodingParameters from_cut = before;
        input.cursor = 0;
        EXPECT_FALSE(ClassifyCarriedFields(from_cut, cut.data(), length, file.size(), *estimator, MemorySource(input)));
        EXPECT_EQ(CarriedFields(from_cut), CarriedFields(whole)) << what;
      }
      if (trialled) {
        EXPECT_EQ(AllFields(carried), AllFields(whole)) << what;
      }
      EXPECT_TRUE(std::equal(file.begin(), file.begin() + length, head.begin())) << what;
    }
  }
  EXPECT_EQ(verdicts.size(), 2u);
}

}  // namespace
}  // namespace tessarca::test
