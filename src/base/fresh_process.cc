/*
 * Runs a program to its end and returns how it ended together with what it wrote. The given
 * environment replaces the parent's instead of adding to it. Output is read back only after the
 * child has been waited for, and standard output is also split into a map. If the program cannot
 * be started, the exit fields keep their defaults.
 */
#include "base/fresh_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "absl/strings/str_split.h"

namespace base::testing {
namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

}  // namespace

ProcessResult RunWithEnvironment(const std::string& program,
                                 const std::vector<std::string>& environment,
                                 const std::vector<std::string>& arguments) {
  ProcessResult result;
  // Output goes to files, so a chatty child never blocks on a full pipe.
  char out_path[] = "/tmp/fresh_process_out_XXXXXX";
  // mkstemp() writes the chosen name over the X's, so the paths must be writable arrays.
  char err_path[] = "/tmp/fresh_process_err_XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  if (out_fd < 0 || err_fd < 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited_normally = WIFEXITED(status);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child's descriptors are duplicates that share the file offset with these, so its writes
  // left it at the end; without rewinding, nothing would be read.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = ReadAll(out_fd);
  result.err = ReadAll(err_fd);
  unlink(out_path);
  unlink(err_path);
  for (absl::string_view line : absl::StrSplit(result.out, '\n', absl::SkipEmpty())) {
    // Only the first "=" splits: "a=b=c" gives "a" the value "b=c". A line without one gets an
    // empty value, and a repeated name keeps its last.
    std::pair<std::string, std::string> entry = absl::StrSplit(line, absl::MaxSplits('=', 1));
    result.values[entry.first] = entry.second;
  }
  return result;
}

}  // namespace base::testing
