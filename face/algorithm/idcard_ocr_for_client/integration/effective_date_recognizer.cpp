/*
 * Reads the start and end dates of a card from character crops already in the result: 16 for two
 * eight-digit dates, or 9 for a start date and a long-term mark. Init must succeed first, as it
 * loads the settings and the classifier. Each crop is resized, turned into HOG features and given
 * its best-scoring class, while certain positions raise or lower a plausibility score. Sixteen
 * characters may then be corrected so that the two dates fit each other; a negative plausibility
 * empties both dates.
 */
#include "face/algorithm/idcard_ocr_for_client/integration/effective_date_recognizer.h"

#include <algorithm>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

constexpr size_t kFullDateLength = 16;
constexpr size_t kLongTermLength = 9;
constexpr size_t kDateLength = 8;
constexpr size_t kMaxLongTermMark = 18;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int Digit(const std::string& text, size_t i) { return text[i] - '0'; }

// Writes digit v at position k with its kept score.
void Put(std::string* text, std::vector<double>* scores, const std::vector<EffectiveDateRecognizer::DigitScores>& P,
         size_t k, int v) {
  (*text)[k] = char('0' + v);
  (*scores)[k] = P[k][size_t(v)];
}

}  // namespace

// Everything is read into locals and moved to the members at the end, so a failed call leaves the
// earlier settings and classifier in use.
int EffectiveDateRecognizer::Init(const Json::Value& config) {
  JsonConfigHelper json;
  json.SetRoot(config);
  return CatchJsonErrors([&] {
    std::string commonPath, modelPath;
    int c = json.GetString("common_path", &commonPath);
    if (c != 0) return c;
    JsonConfigHelper param;
    if (json.HasKey("param")) param.SetRoot(json.GetRoot()["param"]);
    EffectiveDateRecognizerParam p;
    if ((c = param.GetInt("hog_bin_size", &p.hogBinSize)) != 0) return c;
    if ((c = param.GetUInt("rect_width", &p.rectWidth)) != 0) return c;
    if ((c = param.GetUInt("rect_height", &p.rectHeight)) != 0) return c;
    if ((c = param.GetBool("context_based_date_refine", &p.contextBasedDateRefine)) != 0) return c;
    if ((c = json.GetString("model_path", &modelPath)) != 0) return c;
    // The test for a bin below 1 comes first and keeps the divisions from dividing by zero. Three
    // cells a side are the least that leave one after the subtraction of 2 below.
    if (p.hogBinSize < 1 || p.rectWidth / unsigned(p.hogBinSize) < 3 || p.rectHeight / unsigned(p.hogBinSize) < 3) {
      TAVRI_LOG(kLogError) << "date recogniser configuration refused";
      return status::kInvalidValue;
    }
    auto predictor = std::make_shared<SVM1vALLPredictor>();
    if ((c = predictor->Load(commonPath + modelPath)) != 0) return c;
    // For example, a 32 by 32 crop with bins of 8 has 4 cells a side and needs (4 - 2) * (4 - 2) =
    // 4 times kFeatureLength values.
    const int64_t b = p.hogBinSize;
    const int64_t expected = (p.rectWidth / b - 2) * (p.rectHeight / b - 2) * HogFeatureExtractor<double>::kFeatureLength;
    if (predictor->GetClassIds().empty() || predictor->GetDimension() != expected) {
      TAVRI_LOG(kLogError) << "date classifier has " << predictor->GetClassIds().size() << " machines of "
                           << predictor->GetDimension() << " features, " << expected << " expected";
      return status::kSvmModelUnreadable;
    }
    mParam = p;
    mPredictor = std::move(predictor);
    return status::kOk;
  });
}

int EffectiveDateRecognizer::RecognizeEffectiveDate(const ImageBaseCImg<unsigned char>& /*card*/,
                                                    EffectiveDateResult* result) {
  if (result == nullptr) return status::kInvalidInput;
  if (mPredictor == nullptr) return status::kNotInitialized;
  if (result->characterCrops == nullptr || result->characterCrops->empty()) return status::kDateCharsNotFound;
  const size_t n = result->characterCrops->size();
  if (n != (result->longTerm ? kLongTermLength : kFullDateLength)) return status::kDateCharsUnusable;
  // From -1, sixteen characters that pass every position test reach -1 + 7 = 6, so a single
  // penalty of 10 makes the sum negative.
  double p = -1.0;
  std::string text;
  std::vector<double> scores;
  const int code = ClassifyCharacters(*result->characterCrops, &text, &scores, &p);
  if (code != 0) return code;
  // Scores are stored before the sign test, so a reading that is turned down still reports them,
  // with empty dates and kOk.
  result->characterScores = scores;
  result->score = p;
  if (p < 0) {
    result->startDate.clear();
    result->endDate.clear();
    return status::kOk;
  }
  if (text.size() < kDateLength) return status::kDataMissing;
  result->startDate = text.substr(0, kDateLength);
  if (result->longTerm) {
    result->endDate = text.substr(kDateLength, kMaxLongTermMark);
  } else {
    if (text.size() != kFullDateLength) return status::kDataMissing;
    result->endDate = text.substr(kDateLength, kDateLength);
  }
  return status::kOk;
}

int EffectiveDateRecognizer::ComputeFeature(const ImageBaseCImg<unsigned char>& crop, std::vector<double>* feature) {
  // The configured size makes the feature length match the one Init checked against the
  // classifier. mResized and mHog are reused for each crop, so calls on one object must not
  // overlap.
  int code = crop.GetResized(mParam.rectWidth, mParam.rectHeight, &mResized, 1);
  if (code != 0) return code;
  if ((code = mHog.Compute(mResized, mParam.hogBinSize, mParam.hogBinSize, false, false)) != 0) return code;
  return mHog.GetFeatureVector(feature);
}

int EffectiveDateRecognizer::ClassifyCharacters(const std::vector<ImageBaseCImg<unsigned char>>& crops,
                                                std::string* text, std::vector<double>* scores,
                                                double* plausibility) {
  if (text == nullptr || scores == nullptr || plausibility == nullptr) return status::kInvalidInput;
  if (mPredictor == nullptr) return status::kNotInitialized;
  const size_t n = crops.size();
  const bool refine = n == kFullDateLength && mParam.contextBasedDateRefine;
  int largestId = 9;
  for (const int32_t id : mPredictor->GetClassIds()) largestId = std::max<int>(largestId, id);
  std::vector<DigitScores> digitScores;
  double& p = *plausibility;
  for (size_t i = 0; i < n; ++i) {
    int code = ComputeFeature(crops[i], &mFeature);
    if (code != 0) return code;
    if ((code = mPredictor->PredictAll(mFeature, &mClassScores)) != 0) return code;
    if (mClassScores.empty()) return status::kSvmModelUnreadable;
    std::pair<int, double> win = mClassScores[0];
    for (const auto& cs : mClassScores) {
      // Equal scores go to the larger class id.
      if (cs.second > win.second || (cs.second == win.second && cs.first > win.first)) win = cs;
    }
    const int c = win.first;
    // These are the leading digits of the two years, expected to be 2. With nine characters
    // position 8 is the mark, and no penalty applies at either place.
    if (i == 0 || i == 8) {
      if (c == 2) {
        p += 1;
      } else if (n != kLongTermLength) {
        p -= 10;
      }
    } else if (i == 1) {
      p += c < 2 ? 1 : -10;
    } else if (i == 4 || i == 12) {
      // First digit of a month: 0 or 1 earns 2 in all, 2 or 3 costs 9, and 4 or more costs 20.
      p += c < 2 ? 1 : -10;
      p += c < 4 ? 1 : -10;
    }
    text->push_back(std::to_string(c)[0]);
    scores->push_back(win.second);
    if (refine) {
      // Indexed by class id with at least ten entries, as largestId starts at 9, so RefineDates
      // can look up a digit the classifier has no class for; it scores 0.
      DigitScores kept(size_t(largestId) + 1, 0.0);
      for (const auto& cs : mClassScores) {
        if (cs.first >= 0) kept[size_t(cs.first)] = cs.second;
      }
      digitScores.push_back(std::move(kept));
    }
  }
  if (refine && text->size() == kFullDateLength && scores->size() == kFullDateLength) {
    RefineDates(text, scores, digitScores);
  }
  return status::kOk;
}

void EffectiveDateRecognizer::RefineDates(std::string* text, std::vector<double>* scores,
                                          const std::vector<DigitScores>& P) {
  if (text->size() != kFullDateLength || scores->size() != kFullDateLength || P.size() != kFullDateLength) return;
  // Guards Digit and the lookups in P for a group of positions; a non-digit skips only the rule
  // that needs it.
  const auto digitsAt = [&](std::initializer_list<size_t> positions) {
    for (const size_t k : positions) {
      if (!IsDigit((*text)[k]) || P[k].size() < 10) return false;
    }
    return true;
  };

  // Years: one of the four digits may change.
  if (digitsAt({2, 3, 10, 11})) {
    const size_t pos[4] = {2, 3, 10, 11};
    int d[4];
    for (int j = 0; j < 4; ++j) d[j] = Digit(*text, pos[j]);
    // Compares the last two digits of the years: the end must be later by a multiple of 5.
    const auto consistent = [](const int* v) {
      const int s = 10 * v[0] + v[1], e = 10 * v[2] + v[3];
      return s < e && (e - s) % 5 == 0;
    };
    if (!consistent(d)) {
      bool found = false;
      double bestScore = 0.0;
      int best[4] = {0, 0, 0, 0};
      int bestNumber = -1;
      // For 15 and 26 the gap is 11, and the single changes that fit give 15-25, 15-20, 11-26 and
      // 16-26. The highest sum of the four kept scores wins, and a tie goes to the larger number,
      // here 1626.
      for (int changed = 3; changed >= 0; --changed) {
        for (int v = 0; v <= 9; ++v) {
          int c[4] = {d[0], d[1], d[2], d[3]};
          if (c[changed] == v) continue;
          c[changed] = v;
          if (!consistent(c)) continue;
          double score = 0.0;
          for (int j = 0; j < 4; ++j) score += P[pos[j]][size_t(c[j])];
          const int number = c[0] * 1000 + c[1] * 100 + c[2] * 10 + c[3];
          // The found flag lets the first candidate in even when its score is below the initial 0.
          if (!found || score > bestScore || (score == bestScore && number > bestNumber)) {
            found = true, bestScore = score, bestNumber = number;
            std::copy(c, c + 4, best);
          }
        }
      }
      if (found) {
        for (int j = 0; j < 4; ++j) Put(text, scores, P, pos[j], best[j]);
      }
    }
  }

  // Months and days: only the second digits change.
  const auto pairRule = [&](size_t first, size_t second, int low, int high, int s0, int e0) {
    if (!digitsAt({first, first + 1, second, second + 1})) return;
    // Both values must lie in range and be equal, or form the one allowed pair s0 and e0.
    const auto consistent = [&](int s, int e) {
      return s >= low && s <= high && e >= low && e <= high && (s == e || (s == s0 && e == e0));
    };
    const int a0 = Digit(*text, first), b0 = Digit(*text, second);
    if (consistent(10 * a0 + Digit(*text, first + 1), 10 * b0 + Digit(*text, second + 1))) return;
    // The first digits stay fixed, so there may be no fit: months starting with 0 and 1 can never
    // agree and are left as read.
    bool found = false;
    double bestScore = 0.0;
    int bestNumber = -1, bestA = 0, bestB = 0;
    for (int a = 0; a <= 9; ++a) {
      for (int b = 0; b <= 9; ++b) {
        if (!consistent(10 * a0 + a, 10 * b0 + b)) continue;
        const double score = P[first][size_t(a0)] + P[first + 1][size_t(a)] + P[second][size_t(b0)] +
                             P[second + 1][size_t(b)];
        const int number = a0 * 1000 + a * 100 + b0 * 10 + b;
        if (!found || score > bestScore || (score == bestScore && number > bestNumber)) {
          found = true, bestScore = score, bestNumber = number, bestA = a, bestB = b;
        }
      }
    }
    if (!found) return;
    Put(text, scores, P, first + 1, bestA);
    Put(text, scores, P, second + 1, bestB);
  };
  // Months may differ as 2 and 3, and days as 29 and 1, which covers a start on 29 February with
  // an end on 1 March. Each rule runs without looking at the other: days read as 28 and 01 become
  // 29 and 01, the only fit for first digits 2 and 0.
  pairRule(4, 12, 1, 12, 2, 3);
  pairRule(6, 14, 1, 31, 29, 1);
}

}  // namespace tavri
