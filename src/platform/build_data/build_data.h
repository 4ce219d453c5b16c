// Build-information queries that the kit's common framework provides to the
// library. This stand-in describes a plain local build: every text is fixed
// and no build counts as verifiable.
#ifndef PLATFORM_BUILD_DATA_BUILD_DATA_H_
#define PLATFORM_BUILD_DATA_BUILD_DATA_H_

class VISTRELx_BuildData {
 public:
  static const char* ClientInfo();
  static const char* BuildLabel();
  static const char* Timestamp();
  static const char* BuildInfo();
  static const char* TargetName();
  static const char* BuildTool();
  static const char* BuildTarget();
  static bool IsVerifiable();
  static const char* FdoType();
  static const char* LtoType();
  static const char* PropellerType();
  static const char* PghoType();
};

#endif  // PLATFORM_BUILD_DATA_BUILD_DATA_H_
