// What the file operations of platform/ share: files.cpp (names, streams)
// and file_saves.cpp (whole-file saves). Private to platform/.
#pragma once

#include <string>

bool Exists(const std::string& path);
// errno, or the fallback when the call that failed left errno 0.
int ErrorOr(int fallback);
// The folder part of a path, with its last '/'; empty for a bare name.
std::string FolderOf(const std::string& path);
// The file a chain of links ends at (the path itself when it is no link).
std::string LinkTarget(std::string path);
