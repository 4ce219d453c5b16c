// Rendering of gray and black-and-white images into debug images handed to
// the call's tracer.
#ifndef PELINDOR_MOBILE_DEBUG_HELPER_H_
#define PELINDOR_MOBILE_DEBUG_HELPER_H_

#include <string>

#include "pelindor/mobile/context.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor::internal {

class DebugHelper {
 public:
  virtual ~DebugHelper() = default;
  virtual bool enabled() const = 0;
  virtual void LogLuminanceImage(const Context& context, std::string&& name,
                                 const Luminance& image) = 0;
  virtual void LogBwImage(const Context& context, std::string&& name,
                          const BwImage& image) = 0;
};

class RealDebugHelper : public DebugHelper {
 public:
  bool enabled() const override { return true; }
  // Records the image packed (stride = width) whatever its row stride.
  void LogLuminanceImage(const Context& context, std::string&& name,
                         const Luminance& image) override;
  // Records the normal view, black as 0 and white as 255, whichever view is
  // selected: the packed pixels exist for the normal view only.
  void LogBwImage(const Context& context, std::string&& name,
                  const BwImage& image) override;
};

}  // namespace pelindor::internal

#endif  // PELINDOR_MOBILE_DEBUG_HELPER_H_
