// The process-wide cold-call state of scanners: the first asynchronous
// scan pays for loading and warming up, and its events say so.
#ifndef API_VRQ_SCANNER_COLD_CALL_H_
#define API_VRQ_SCANNER_COLD_CALL_H_

// Whether an asynchronous scan has delivered its result in this process.
bool VRQScannerHasDeliveredAScan();

#endif  // API_VRQ_SCANNER_COLD_CALL_H_
