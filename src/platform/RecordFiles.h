#pragma once
// The files the records of runs are appended to: whole lines, each in one
// piece, with the folders made as needed. Paths are UTF-8 text. One
// implementation per OS.

#include <string>
#include <string_view>

namespace torvane {

class RecordFiles {
public:
    virtual ~RecordFiles() = default;
    // Appends `line` and a line break to the file at `path` (creating it and
    // its folders) in one piece: a concurrent writer's line never lands inside
    // it and a failure never leaves half of it. Empty on success, else why not.
    virtual std::string appendLine(const std::string& path, std::string_view line) = 0;
    // Makes the file and its folders as appendLine would, writing nothing:
    // a record that cannot be kept is known before the run. Empty when
    // appendLine can open it, else why not.
    virtual std::string prepareAppend(const std::string& path) = 0;
    // Where the windows keep the record of every run.
    virtual std::string runLogPath() = 0;
};

}  // namespace torvane
