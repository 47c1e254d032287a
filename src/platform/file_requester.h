// The desktop's file requester: zenity, started by fork and execvp (never a
// shell), on the X display. Without a display or without zenity it is
// unavailable, and the caller falls back on its own dialog. While zenity is
// up our windows are repainted as the display asks; input to them is dropped.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct FileRequest {
    std::string title;
    std::string start;  // a directory (ending in "/") or a file path
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, patterns
    bool only_one = true;
    bool save = false;
};

enum class RequestAnswer { UNAVAILABLE, CANCELLED, CHOSEN };

// The chosen paths, absolute, in the order given.
RequestAnswer request_file(const FileRequest& request, std::vector<std::string>& chosen);
