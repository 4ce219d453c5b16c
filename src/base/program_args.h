// The process-wide store of the program's arguments: program name, argument
// list, the command line joined by single spaces and its byte sum. Filled
// during start-up, before other threads read it; it has no lock.
#ifndef BASE_PROGRAM_ARGS_H_
#define BASE_PROGRAM_ARGS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace base {

// Stores the arguments on the first call only.
void SetArgv(int argc, const char** argv);
// Replaces whatever was stored.
void ResetArgv(int argc, const char** argv);

const std::vector<std::string>& GetArgvs();
// The arguments joined by single spaces ("" before any were stored).
std::string GetArgv();
// The program name, argv[0] ("" before any was stored).
const char* GetArgv0();
const char* ProgramInvocationName();
// The program name after its last "/".
const char* ProgramInvocationShortName();
// Every byte of the command line taken as signed 8-bit, summed.
int32_t GetArgvSum();

}  // namespace base

#endif  // BASE_PROGRAM_ARGS_H_
