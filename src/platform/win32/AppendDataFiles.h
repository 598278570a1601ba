#pragma once
// The record files, opened for FILE_APPEND_DATA alone: every write lands at
// the end of the file in one piece, whoever else appends at the same time.
// The run log is Torvane\runs.jsonl in %LOCALAPPDATA%.

#include "platform/RecordFiles.h"

namespace torvane::win32 {

class AppendDataFiles final : public RecordFiles {
public:
    std::string appendLine(const std::string& path, std::string_view line) override;
    std::string prepareAppend(const std::string& path) override;
    std::string runLogPath() override;
};

}  // namespace torvane::win32
