// Test access to the process-wide cold-call state of scanners.
#ifndef API_VRQ_BARCODE_SCANNER_TESTING_H_
#define API_VRQ_BARCODE_SCANNER_TESTING_H_

// Whether an asynchronous scan has delivered its result in this process.
bool VRQScannerColdCallFlagForTesting();
// Returns the process to the state before its first asynchronous scan.
void VRQResetScannerColdCallFlagForTesting();

#endif  // API_VRQ_BARCODE_SCANNER_TESTING_H_
