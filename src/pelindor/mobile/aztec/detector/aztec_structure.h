// The size of one Aztec symbol: compact or full range, data layers and data
// codewords, and the module counts that follow from them.
#ifndef PELINDOR_MOBILE_AZTEC_DETECTOR_AZTEC_STRUCTURE_H_
#define PELINDOR_MOBILE_AZTEC_DETECTOR_AZTEC_STRUCTURE_H_

namespace pelindor {
namespace aztec {

class AztecStructure {
 public:
  // Modules across the bullseye of a compact and of a full-range symbol.
  static constexpr int kPatternWidth = 9;
  static constexpr int kFullPatternWidth = 13;
  // Distance in modules from the centre to the mode-message ring.
  static constexpr int kCompactCoreLayers = 5;
  static constexpr int kFullCoreLayers = 7;

  int core_layers() const { return core_layers_; }
  int data_layers() const { return data_layers_; }
  int data_blocks() const { return data_blocks_; }
  void set_core_layers(int core_layers) { core_layers_ = core_layers; }
  void set_data_layers(int data_layers) { data_layers_ = data_layers; }
  void set_data_blocks(int data_blocks) { data_blocks_ = data_blocks; }

  bool compact() const { return core_layers_ == kCompactCoreLayers; }

  // Side of the module matrix; full-range symbols add a reference grid line
  // every 16 modules from the centre.
  int dimension() const {
    if (compact()) return 11 + 4 * data_layers_;
    return 15 + 4 * data_layers_ + 2 * ((2 * data_layers_ + 6) / 15);
  }
  // Modules sampled along one side of the mode-message ring.
  int parameter_bits() const { return 2 * core_layers_; }
  // Bits held by the data layers.
  int data_bits() const {
    return (16 * data_layers_ + 112 - 24 * (compact() ? 1 : 0)) *
           data_layers_;
  }

 private:
  int core_layers_ = 0;
  int data_layers_ = 0;
  int data_blocks_ = 0;
};

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DETECTOR_AZTEC_STRUCTURE_H_
