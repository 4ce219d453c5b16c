/*
 * Answers build queries with string literals, so a caller gets a pointer that stays valid for the
 * whole run and must not be freed. A text with nothing to report is empty rather than null.
 */
#include "platform/build_data/build_data.h"

const char* VISTRELx_BuildData::ClientInfo() { return "local build"; }
const char* VISTRELx_BuildData::BuildLabel() { return ""; }
const char* VISTRELx_BuildData::Timestamp() { return ""; }
const char* VISTRELx_BuildData::BuildInfo() { return "local build"; }
const char* VISTRELx_BuildData::TargetName() { return ""; }
const char* VISTRELx_BuildData::BuildTool() { return "cmake"; }
const char* VISTRELx_BuildData::BuildTarget() { return ""; }
bool VISTRELx_BuildData::IsVerifiable() { return false; }
const char* VISTRELx_BuildData::FdoType() { return ""; }
const char* VISTRELx_BuildData::LtoType() { return ""; }
const char* VISTRELx_BuildData::PropellerType() { return ""; }
const char* VISTRELx_BuildData::PghoType() { return ""; }
