// The engine adapter through which every scan runs: it turns an image into
// 8-bit luminance, runs the recognition engine with the scanner's formats
// and maps each result message to a VRQBarcode with its typed payload.
#ifndef API_VRQ_VISION_PELINDOR_V3_ENGINE_H_
#define API_VRQ_VISION_PELINDOR_V3_ENGINE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/recognition_engine.h"
#include "api/vrq_barcode.h"
#include "api/vrq_barcode_scanner_options.h"
#include "api/vrq_encoding_converter.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/proto/pelindor.pb.h"
#include "platform/vision_image.h"
#include "platform/vrq_error.h"

class VRQVisionPelindorV3Engine {
 public:
  using Barcodes = std::vector<std::shared_ptr<VRQBarcode>>;

  // With an engine from the installed factory.
  VRQVisionPelindorV3Engine();
  // With `engine`, which may be null (every scan then fails).
  explicit VRQVisionPelindorV3Engine(
      std::unique_ptr<VRQRecognitionEngine> engine);

  VRQVisionPelindorV3Engine(const VRQVisionPelindorV3Engine&) = delete;
  VRQVisionPelindorV3Engine& operator=(const VRQVisionPelindorV3Engine&) =
      delete;

  // Each scan answers the barcodes in the engine's order, or nothing after
  // storing an error through `error` (which may be null). Scans of one
  // adapter run one at a time. Null options ask for every format (mask 0).
  std::optional<Barcodes> barcodesInVisionImage(
      const VRQVisionImage& image, const VRQBarcodeScannerOptions* options,
      std::optional<VRQError>* error);
  std::optional<Barcodes> barcodesInSampleBuffer(
      const VRQSampleBuffer* sampleBuffer,
      const VRQBarcodeScannerOptions* options, std::optional<VRQError>* error);
  std::optional<Barcodes> barcodesInPixelBuffer(
      const VRQPixelBuffer* pixelBuffer,
      const VRQBarcodeScannerOptions* options, std::optional<VRQError>* error);
  std::optional<Barcodes> barcodesInImage(
      const VRQStillImage* image, const VRQBarcodeScannerOptions* options,
      std::optional<VRQError>* error);
  // `data` (null for none) holds width x height gray bytes, rows packed; the
  // sizes are truncated toward zero. The colour model is not used.
  std::optional<Barcodes> barcodesInImageBufferData(
      const std::vector<uint8_t>* data, int colorModel, double width,
      double height, const VRQBarcodeScannerOptions* options,
      std::optional<VRQError>* error);

  // The mapping of result messages to public objects.
  static std::shared_ptr<VRQBarcode> barcodeFromPelindorBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static VRQBarcodeFormat formatFromPelindorFormat(int format);
  static VRQBarcodeValueType valueTypeFromPelindorValueFormat(int valueFormat);
  // Empty for an empty string; otherwise the text up to the first zero
  // byte, empty when it is not valid UTF-8.
  static std::optional<std::string> stringWithStdString(
      const std::string& bytes);

  // Payload converters; each answers an untouched object for a message of
  // another value format.
  static std::shared_ptr<VRQBarcodeContactInfo> contactInfoFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodeEmail> emailFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodePhone> phoneFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodeSMS> SMSFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodeURLBookmark> bookmarkFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodeWiFi> WifiFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodeGeoPoint> geoPointFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodeCalendarEvent> calendarEventFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  static std::shared_ptr<VRQBarcodeDriverLicense> driverLicenseFromBarcode(
      const lumora_vision_pelindor::Barcode& barcode);
  // The instant of a calendar date: UTC when it says so, else in the local
  // time zone; empty when no instant can be formed.
  static std::optional<VRQDate> dateFromBarcodeDate(
      const lumora_vision_pelindor::CalendarDateTime& date);
  static std::shared_ptr<VRQBarcodePersonName> personNameFromBarcodeName(
      const lumora_vision::PersonName& name);
  static std::shared_ptr<VRQBarcodePhone> phoneFromBarcodePhone(
      const lumora_vision::Phone& phone);
  static std::shared_ptr<VRQBarcodeEmail> emailFromBarcodeEmail(
      const lumora_vision_pelindor::Email& email);
  static std::shared_ptr<VRQBarcodeAddress> addressFromBarcodeAddress(
      const lumora_vision::Address& address);
  static VRQBarcodePhoneType phoneTypeFromPelindorPhoneType(int type);
  static VRQBarcodeEmailType emailTypeFromPelindorEmailType(int type);
  static VRQBarcodeAddressType addressTypeFromPelindorAddressType(int type);

 private:
  // One recognition at a time: the options record is shared by all scans.
  std::mutex recognitionMutex_;
  pelindor::RecognitionOptions pelindorOptions_;
  VRQEncodingConverter converter_;
  // Declared last so that it goes first: it reads the options and converter.
  std::unique_ptr<VRQRecognitionEngine> pelindorV3_;
};

#endif  // API_VRQ_VISION_PELINDOR_V3_ENGINE_H_
