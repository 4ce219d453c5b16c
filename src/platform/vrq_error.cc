/*
 * Both code-specific helpers go through VRQSaveMLError, the one place that tests for a null output
 * and supplies the domain.
 */
#include "platform/vrq_error.h"

void VRQSaveMLError(int code, const std::string& description,
                    std::optional<VRQError>* error) {
  // emplace replaces any error already held, so the last one saved wins.
  if (error != nullptr) error->emplace(kVRQErrorDomain, code, description);
}

void VRQSaveInvalidArgumentMLError(const std::string& description,
                                   std::optional<VRQError>* error) {
  VRQSaveMLError(kVRQErrorCodeInvalidArgument, description, error);
}

void VRQSaveUnknownMLError(const std::string& description,
                           std::optional<VRQError>* error) {
  VRQSaveMLError(kVRQErrorCodeUnknown, description, error);
}
