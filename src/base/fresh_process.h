// Runs a helper program in a fresh process with exactly the given
// environment, for tests of what happens while the library loads.
#ifndef BASE_FRESH_PROCESS_H_
#define BASE_FRESH_PROCESS_H_

#include <map>
#include <string>
#include <vector>

namespace base::testing {

struct ProcessResult {
  bool exited_normally = false;  // false: killed by a signal
  int exit_code = -1;
  std::string out;
  std::string err;
  // The "name=value" lines of `out`.
  std::map<std::string, std::string> values;
};

// `arguments` follow the program name in the child's argv.
ProcessResult RunWithEnvironment(const std::string& program,
                                 const std::vector<std::string>& environment,
                                 const std::vector<std::string>& arguments = {});

}  // namespace base::testing

#endif  // BASE_FRESH_PROCESS_H_
