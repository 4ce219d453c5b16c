// Errors of the kit: a domain, a numeric code and a description.
#ifndef PLATFORM_VRQ_ERROR_H_
#define PLATFORM_VRQ_ERROR_H_

#include <optional>
#include <string>

inline constexpr char kVRQErrorDomain[] = "com.vrq.ml";

// Codes of the kit's domain that its helpers give.
inline constexpr int kVRQErrorCodeInvalidArgument = 3;
inline constexpr int kVRQErrorCodeUnknown = 13;

class VRQError {
 public:
  VRQError(std::string domain, int code, std::string description)
      : domain_(std::move(domain)),
        code_(code),
        description_(std::move(description)) {}

  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  const std::string& localizedDescription() const { return description_; }

  friend bool operator==(const VRQError&, const VRQError&) = default;

 private:
  std::string domain_;
  int code_;
  std::string description_;
};

// Each stores a new error of the kit's domain through `error` when it is not
// null; a null `error` means the caller does not want it.
void VRQSaveMLError(int code, const std::string& description,
                    std::optional<VRQError>* error);
void VRQSaveInvalidArgumentMLError(const std::string& description,
                                   std::optional<VRQError>* error);
void VRQSaveUnknownMLError(const std::string& description,
                           std::optional<VRQError>* error);

#endif  // PLATFORM_VRQ_ERROR_H_
