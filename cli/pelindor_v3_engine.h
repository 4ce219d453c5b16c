// The learned-detector engine behind the public scanner: installs a factory
// that gives every new scanner a PelindorV3 engine.
#ifndef CLI_PELINDOR_V3_ENGINE_H_
#define CLI_PELINDOR_V3_ENGINE_H_

namespace scan_tool {

void InstallPelindorV3Engine();

}  // namespace scan_tool

#endif  // CLI_PELINDOR_V3_ENGINE_H_
