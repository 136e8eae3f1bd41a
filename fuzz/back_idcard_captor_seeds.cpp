// Captor configurations of the synthetic card's model directory, and card
// backs (full size, upright, tilted and long-term) as frames.
#include "common/config/json_config_helper.h"
#include "fuzz/fuzz_seeds.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/synthetic_card_back.h"

namespace tavri {
namespace fuzz {
namespace {

// Keeps the low 16 bits, so a negative coordinate survives the trip: -5 becomes FB FF, which the
// harness reads back as -5.
std::string Le16(unsigned v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

std::string Pixels(const test::SyntheticCardBack& card) {
  return std::string(reinterpret_cast<const char*>(card.image.GetData()),
                     size_t(card.image.GetWidth()) * card.image.GetHeight() * 3);
}

}  // namespace

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  JsonConfigHelper config;
  config.SetRoot(test::BackCaptorConfig("/models", {}));
  // The selector byte 0 needs this constructor, since a "\0" literal would be taken as an empty
  // string.
  seeds.push_back({"config", std::string(1, '\0') + config.ToCompactString()});
  // Edits the same object, so the accepted text has to be stored first. An index of 9 is outside
  // the 0..8 that the harness demands of an accepted set.
  config.GetRoot()["last_date_number"] = 9;
  config.GetRoot()["detector"]["param"]["scale_step"] = 1.0;
  seeds.push_back({"config_refused", std::string(1, '\0') + config.ToCompactString()});

  struct Card {
    const char* name;
    double tilt;
    bool longTerm;
  };
  for (const Card& c : {Card{"upright", 0.0, false}, Card{"tilted", -3.0, false}, Card{"long_term", 1.4, true}}) {
    test::SyntheticCardBackOptions options;
    options.tiltDegrees = c.tilt;
    options.longTerm = c.longTerm;
    test::SyntheticCardBack card;
    test::MakeSyntheticCardBack(options, &card);
    // The harness adds 1 to each size, so 639 and 403 give a 640 x 404 frame.
    seeds.push_back({std::string("frame_") + c.name, "\x01" + Le16(639) + Le16(403) + Pixels(card)});
    const Rect& b = card.cardBox;
    // Multiplying before dividing keeps the integer shares from becoming zero: a 600 x 380 box is
    // sent as 540 x 323.
    seeds.push_back({std::string("align_") + c.name, "\x02" + Le16(unsigned(b.x)) + Le16(unsigned(b.y)) +
                                                         Le16(b.width * 9 / 10) + Le16(b.height * 85 / 100) +
                                                         Pixels(card)});
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
